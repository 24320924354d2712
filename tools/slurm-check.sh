#!/usr/bin/env bash
# tamreproc on a real Slurm: starts munged, slurmctld and slurmd for one node
# on localhost (a private configuration in a temporary folder), submits a
# simulated flight with Engine=slurm Submit=Y and compares the image with the
# same blocks run locally. Ends the daemons it started.
# Usage: tools/slurm-check.sh [build dir (default build)]
# Status 0 when the images are equal, or when the daemons cannot start here
# (it says why: SKIPPED); 1 when the Slurm run fails or differs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
bin=$build/bin
for p in munged slurmctld slurmd sbatch squeue sinfo; do
  if ! command -v "$p" > /dev/null; then
    echo "SKIPPED - $p not installed (Debian packages slurm-wlm and munge)"
    exit 0
  fi
done
work=$(mktemp -d "${TMPDIR:-/tmp}/tamre-slurm-XXXXXX")
chmod 755 "$work"
pids=()
cleanup() {
  for f in "$work/slurmd.pid" "$work/slurmctld.pid" "$work/munged.pid"; do
    [ -s "$f" ] && kill "$(cat "$f")" 2> /dev/null || true
  done
  sleep 1
  rm -rf "$work"
}
trap cleanup EXIT
skip() {
  echo "SKIPPED - $1"
  for l in "$work"/*.log; do [ -f "$l" ] && { echo "--- $l"; tail -5 "$l"; }; done
  exit 0
}

host=$(hostname -s)
mkdir -p "$work/spool" "$work/state"
head -c 1024 /dev/urandom > "$work/munge.key"
chmod 600 "$work/munge.key"
munged --force --socket="$work/munge.sock" --key-file="$work/munge.key" --pid-file="$work/munged.pid" \
  --log-file="$work/munged.log" --seed-file="$work/munge.seed" > "$work/munged.out" 2>&1 ||
  skip "munged did not start: $(cat "$work/munged.out")"
cat > "$work/slurm.conf" << EOF
ClusterName=tamre
SlurmctldHost=$host
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge.sock
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SlurmUser=root
SlurmctldPort=6917
SlurmdPort=6918
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmdSpoolDir=$work/spool
StateSaveLocation=$work/state
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ReturnToService=2
MpiDefault=none
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
NodeName=$host CPUs=$(nproc) State=UNKNOWN
PartitionName=tamre Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$work/slurm.conf
slurmctld -c > "$work/slurmctld.out" 2>&1 || skip "slurmctld did not start: $(cat "$work/slurmctld.out")"
slurmd > "$work/slurmd.out" 2>&1 || skip "slurmd did not start: $(cat "$work/slurmd.out")"
for _ in $(seq 1 30); do
  sinfo -h -o %t 2> /dev/null | grep -q idle && break
  sleep 1
done
sinfo -h -o %t 2> /dev/null | grep -q idle || skip "the node did not become idle: $(sinfo 2>&1 | tail -2)"
echo "Slurm up: $(sinfo -h -o '%P %D %t' | head -1)"

cd "$work"
"$bin/sarsim" out=flight scene=vhf pulses=2048 cross=2 crosscycles=1 > sarsim.out
cd flight
"$bin/tamreproc" rec.zov raw.iq local Blocks=3 > local.out || { cat local.out; exit 1; }
"$bin/tamreproc" rec.zov raw.iq cluster Blocks=3 Engine=slurm Submit=Y > cluster.out || { cat cluster.out; exit 1; }
cat cluster.out | grep -E '^[0-9]-|Submitted' || true
last=$(awk '/products.sbatch/ { print $2 }' cluster.out)
for _ in $(seq 1 300); do
  [ -z "$(squeue -h -j "$last" 2> /dev/null)" ] && break
  sleep 1
done
if [ -f cluster/image.png ] && cmp -s local/image.dat cluster/image.dat; then
  echo "Slurm run equals the local run: $(stat -c %s cluster/image.dat) bytes of image.dat"
  exit 0
fi
echo "ERROR - the Slurm run did not give the local image; its logs:"
tail -5 cluster/logs/slurm-*.out 2> /dev/null || true
squeue 2> /dev/null || true
exit 1
