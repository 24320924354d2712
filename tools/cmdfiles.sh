# Command files of pulsor and dopfor for a simulated flight, shared by the
# chain script and the chain benchmark. Source it, set the variables of
# truth.env (sarsim) and the options below, then call pulsor_cmd FILE and
# dopfor_cmd FILE.
#   raw_file pulses_file shift_file corner_file image_file pulsor_log dopfor_log
#   pulses_to_use mocomp rngwin azwin freqwin rcc rcc_batch azres reduc focus_segments
# and, optionally (empty or unset: the keys are left out):
#   exact_axis (Y: reference samples 1/fs apart)
# and these, whose defaults (unset or empty) are the keys' usual values:
#   dop_centroid (Hz) [0.0], squint_angle (deg) [0.0], walk_shift (Y: range-walk shift) [N]
#   dev_file dev_refbin dev_track_height dev_terrain_height (full-swath motion
#   compensation from trakel's deviation file)

pulsor_cmd() {
cat > "$1" <<CMD
\$ProgramVersion (rvk)       => 1.3
\$ScreenUpdateRate           => 1000
\$LogFile                    => $pulsor_log
\$InputFile                  => $raw_file
\$OutputFile                 => $pulses_file
\$InputDataType              => $DATA_TYPE
\$OutputDataType             => 3
\$StartProcessPRI            => 0
\$PreSumRatio                => 1
\$PreSummedPulsesToUse       => $pulses_to_use
\$InputFileRngBins           => $RANGE_BINS
\$StartRngBin                => 0
\$RngBinsToProcess           => $RANGE_BINS
\$HeaderBytes                => $HEADER_BYTES
\$FooterBytes                => $FOOTER_BYTES
\$InputDCOffsetI             => $DC_OFFSET
\$InputDCOffsetQ             => $DC_OFFSET
\$InputIQRatio               => 1.0
\$CarrierFreq                => $CARRIER_HZ
\$StepFreqUserFile           => null
\$A2DFreq                    => $A2D_HZ
\$RngShiftInterpSize         => 8
\$Scale                      => 1.0
\$PulsorFlg                  => Y
\$PulsorRefFuncPhaseSign     => -1
\$PulsorChirpBandwidth       => $BANDWIDTH_HZ
\$PulsorPulseLen             => $PULSE_LENGTH_S
\$PulsorWinConstTime         => $rngwin
\$TrakelFlg                  => $mocomp
\$TrakelFileName             => $shift_file
\$TrakelRngShiftFlg          => $mocomp
\$TrakelRngShiftSign         => 1
\$TrakelRngShiftIndex        => 0
\$TrakelPhaseSign            => -1
\$TrakelRngUpdates           => 1
\$TrakelStartPRI             => 0
\$LmsFlg                     => N
\$LmsUpdateRate              => 1
\$LmsNumWeights              => 512
\$LmsSidelobeOrder           => 0
\$NotchFlg                   => N
\$NotchUpdateRate            => 100
\$NotchNumFFTLines           => 100
\$NotchCutoff                => 3
\$NotchMedianKernLen         => 33
\$STCFlg                     => N
\$STCFileName                => none.stc
\$SRCFlg                     => N
\$DopCentroid                => ${dop_centroid:-0.0}
\$RngWalkRngShiftFlg         => ${walk_shift:-N}
\$RngWalkPhaseShiftFlg       => N
\$RngWalkAzBeamwidth         => $AZ_BEAMWIDTH_DEG
\$SRCFocusRng                => 0.0
\$NomGroundSpeed             => $SPEED_MS
\$SquintAngle                => ${squint_angle:-0.0}
\$InputPRF                   => $PRF_HZ
CMD
if [ "${exact_axis:-N}" = Y ]; then
  echo "\$RngRefExactAxisFlg         => Y" >> "$1"
fi
if [ -n "${dev_file:-}" ]; then
cat >> "$1" <<CMD
\$MocompDevFile              => $dev_file
\$MocompDevDelay0            => $DELAY0_S
\$MocompDevRefBin            => $dev_refbin
\$MocompDevTrackHeight       => $dev_track_height
\$MocompDevTerrainHeight     => $dev_terrain_height
CMD
fi
}

dopfor_cmd() {
cat > "$1" <<CMD
\$ProgramVersion (rvk)       => 1.1
\$ScreenUpdateRate           => 1000
\$LogFileName                => $dopfor_log
\$InputStartSampleDelay      => $DELAY0_S
\$CarrierFreq                => $CARRIER_HZ
\$InputPRF                   => $PRF_HZ
\$NomGroundSpeed             => $SPEED_MS
\$InputFileAzPts             => $PULSES
\$StartProcessAzPt           => 0
\$AzPtsToProcess             => $PULSES
\$InputFileRngBins           => $RANGE_BINS
\$StartProcessRngBin         => 0
\$RngBinsToProcess           => $RANGE_BINS
\$InputDCOffsetI             => 0.0
\$InputDCOffsetQ             => 0.0
\$InvFFTSizeReduc            => $reduc
\$InputFileName              => $corner_file
\$OutputFileName             => $image_file
\$AppendExistOutFileFlg      => N
\$RngFocSegments             => $focus_segments
\$RefFuncSign                => -1
\$A2DFreq                    => $A2D_HZ
\$NomAzRes                   => $azres
\$WinConstTime               => $azwin
\$NumLooks                   => 1
\$LookOverlapFrac            => 0.0
\$WinConstFreq               => $freqwin
\$RngCurvInterpSize          => $rcc
\$RngCurvBatchSize           => $rcc_batch
\$PostSumRatio               => 1
\$DetectMethod               => 0
\$InputDataType              => 3
\$OutputDataType             => 3
\$Scale                      => 1
\$ReportMax                  => 1
CMD
}
