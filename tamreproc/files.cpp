// The plan on disk: command files, trakel's motion file and arguments, the
// block jobs, run.sh (the same run by hand) and the Slurm scripts.
#include <sys/stat.h>

#include <filesystem>

#include "program.h"
#include "tamreproc.h"

namespace tamre {

namespace fs = std::filesystem;

// std::filesystem's operator/ replaces `dir` entirely when `name` is absolute, so a parameter
// holding an absolute path is used as it stands rather than placed under the output directory.
std::string joinPath(const std::string& dir, const std::string& name) { return (fs::path(dir) / name).string(); }

// Returns `s` unchanged only when it is non-empty and every character is in the safe set;
// otherwise it wraps it in single quotes and writes each embedded quote as '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s' and an empty string becomes ''.
std::string shellQuote(const std::string& s) {
  if (!s.empty() && s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-+=./,:@%") ==
                        std::string::npos)
    return s;
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// If the absolute path cannot be formed, the input is returned as given; lexically_normal only
// drops "." and ".." segments textually and resolves no symlinks.
std::string absolutePath(const std::string& p) {
  std::error_code ec;
  const fs::path a = fs::absolute(p, ec);
  return ec ? p : a.lexically_normal().string();
}

namespace {

// A file opened for writing that ends the run through sig::fail if it cannot be opened or if
// closing reports an error. close(true) also sets mode 0755 so the generated scripts can be run
// directly.
class Out {
 public:
  explicit Out(const std::string& path) : path_(path), f_(path, "w", 0) {
    if (!f_.is_open()) sig::fail("ERROR - %s not opened for writing!\n", path.c_str());
  }
  FILE* get() const { return f_.get(); }
  void close(bool executable = false) {
    if (!f_.close()) sig::fail("ERROR - in writing %s!\n", path_.c_str());
    if (executable) ::chmod(path_.c_str(), 0755);
  }

 private:
  std::string path_;
  sig::File f_;
};

// The string written as $ProgramVersion on each command file's first line; pulsor and dopfor have
// their own, and every other kind gets the same one.
const char* versionOf(const std::string& kind) {
  if (kind == "pulsor") return "1.3";
  if (kind == "dopfor") return "1.1";
  return "1999-01-26";
}

// Each line is the key left-aligned in 28 columns, then " => " and the value's text, in the order
// the table's rows come.
void writeCommandFile(const std::string& path, const std::string& kind, const Table& t) {
  Out o(path);
  std::fprintf(o.get(), "%-28s => %s\n", "$ProgramVersion (rvk)", versionOf(kind));
  for (const auto& [k, v] : t.rows()) std::fprintf(o.get(), "%-28s => %s\n", k.c_str(), v.text.c_str());
  o.close();
}

// One record per line, five space-separated columns: PRI, UTC (6 decimals), latitude and longitude
// (8) and height (4).
void writeMotion(const std::string& path, const std::vector<MotionRecord>& m) {
  Out o(path);
  for (const auto& r : m)
    std::fprintf(o.get(), "%ld %.6f %.8f %.8f %.4f\n", static_cast<long>(r.pri), r.utc, r.lat, r.lon, r.hgt);
  o.close();
}

// Expects a non-empty argv; argv[0] is put under $BIN in double quotes so the shell expands BIN
// when the script runs, and every later argument is shell-quoted.
std::string commandLine(const std::vector<std::string>& argv) {
  std::string s = "\"$BIN/" + argv[0] + "\"";
  for (size_t i = 1; i < argv.size(); ++i) s += " " + shellQuote(argv[i]);
  return s;
}

// These stages are split into blocks: each gets a .jobs and a .join file and runs through
// blocks.sh, GNU parallel or a Slurm array.
bool isBlockStage(const Stage& s) { return s.name == "pulsor" || s.name == "corner" || s.name == "dopfor"; }

// Both stdout and stderr of block k's command go to its log; the log path is written unquoted.
std::string jobLine(const Stage& s, size_t k) { return commandLine(s.commands[k]) + " > " + s.logs[k] + " 2>&1"; }

// Concatenates the block outputs in their order into the stage's output and deletes the pieces
// only if cat succeeded, through &&.
std::string joinLine(const Stage& s) {
  std::string l = "cat";
  for (const auto& b : s.blockOutputs) l += " " + b;
  l += " > " + shellQuote(s.output) + " && rm -f";
  for (const auto& b : s.blockOutputs) l += " " + b;
  return l;
}

// Line k of a .jobs file is block k's command, which blocks.sh and the Slurm array both fetch as
// line k + 1 with sed. An unblocked stage gets ":" (the shell's no-op) as its join, so evaluating
// the join still succeeds.
void writeJobs(const Plan& p) {
  for (const Stage& s : p.stages) {
    if (!isBlockStage(s)) continue;
    Out o(joinPath(p.opt.outDir, "cmd/" + s.name + ".jobs"));
    for (size_t k = 0; k < s.commands.size(); ++k) std::fprintf(o.get(), "%s\n", jobLine(s, k).c_str());
    o.close();
    Out j(joinPath(p.opt.outDir, "cmd/" + s.name + ".join"));
    std::fprintf(j.get(), "%s\n", s.blocked() ? joinLine(s).c_str() : ":");
    j.close();
  }
}

// n is the block count. Every worker runs its own line and leaves a done marker; worker 0 polls
// until n markers exist, runs the join and creates .joined, and all workers wait for that file
// before going on, so no worker starts the next stage before its input is joined. The percent
// signs are doubled for printf.
void writeWorker(const Plan& p) {
  Out o(joinPath(p.opt.outDir, "cmd/blocks.sh"));
  FILE* f = o.get();
  std::fprintf(f,
               "#!/usr/bin/env bash\n"
               "# One worker of the block stages (run through GNU parallel, one per block):\n"
               "# runs its line of each stage's jobs; worker 0 joins a stage's blocks once\n"
               "# every worker has finished it, and all wait for the join.\n"
               "set -euo pipefail\n"
               "cd \"$(dirname \"$0\")/..\"\n"
               "k=$1 n=%ld\n"
               "BIN=${BIN:-%s}\n"
               "count() { compgen -G \"$1\" | wc -l; }\n"
               "stage() {\n"
               "  local name=$1 line\n"
               "  line=$(sed -n \"$((k + 1))p\" \"cmd/$name.jobs\")\n"
               "  if [ -n \"$line\" ]; then\n"
               "    TIMEFORMAT='%%R %%U %%S'\n"
               "    { time eval \"$line\"; } 2> \"blocks/$name.time.$k\"\n"
               "  fi\n"
               "  : > \"blocks/$name.done.$k\"\n"
               "  if [ \"$k\" -eq 0 ]; then\n"
               "    while [ \"$(count \"blocks/$name.done.*\")\" -lt \"$n\" ]; do sleep 0.01; done\n"
               "    eval \"$(cat \"cmd/$name.join\")\"\n"
               "    : > \"blocks/$name.joined\"\n"
               "  fi\n"
               "  while [ ! -e \"blocks/$name.joined\" ]; do sleep 0.01; done\n"
               "}\n"
               "# The stages named after the block number, else every block stage.\n"
               "shift\n"
               "if [ $# -gt 0 ]; then for s in \"$@\"; do stage \"$s\"; done; exit 0; fi\n",
               static_cast<long>(p.blocks), shellQuote(p.binDir).c_str());
  // Appended after the line that exits once named stages are run, so these lines run only when the
  // worker gets no stage names.
  for (const Stage& s : p.stages)
    if (isBlockStage(s)) std::fprintf(f, "stage %s\n", s.name.c_str());
  o.close(true);
}

void writeRunScript(const Plan& p) {
  Out o(joinPath(p.opt.outDir, "run.sh"));
  FILE* f = o.get();
  std::fprintf(f,
               "#!/usr/bin/env bash\n"
               "# The run of tamreproc, by hand, with the plain programs. Edit the files in\n"
               "# cmd/ and run it again: BIN=DIR bash run.sh (DIR: where the programs are).\n"
               "set -euo pipefail\n"
               "cd \"$(dirname \"$0\")\"\n"
               "BIN=${BIN:-%s}\n"
               "mkdir -p logs blocks\n",
               shellQuote(p.binDir).c_str());
  // Chooses the awk columns of navdump's motion.txt by the Nav solution: GPS takes 9–11, INS 3–5,
  // and any other value 6–8.
  if (p.motion)
    std::fprintf(f,
                 "# cmd/motion5.txt holds trakel's five columns, written by tamreproc from the\n"
                 "# recording's %s solution; from navdump's motion.txt it is\n"
                 "#   awk 'NR > 1 { print $1, $2, %s }' motion.txt > cmd/motion5.txt\n",
                 p.params.str("Nav").c_str(),
                 p.params.str("Nav") == "GPS" ? "$9, $10, $11" : p.params.str("Nav") == "INS" ? "$3, $4, $5" : "$6, $7, $8");
  // Block stages in a row run through GNU parallel together; a stage
  // between them (autofocus) splits them into groups.
  size_t groups = 0;
  // A group starts at each block stage whose predecessor is not a block stage; pulsor, corner,
  // autofocus, dopfor gives 2 groups.
  for (size_t i = 0; i < p.stages.size(); ++i)
    if (isBlockStage(p.stages[i]) && (i == 0 || !isBlockStage(p.stages[i - 1]))) ++groups;
  // Whether the current run of block stages has already had its parallel line written.
  bool inGroup = false;
  for (size_t i = 0; i < p.stages.size(); ++i) {
    const Stage& s = p.stages[i];
    if (!isBlockStage(s)) {
      if (s.name == "dcest") std::fprintf(f, "# dcest's estimate went into cmd/pulsor.cmd when tamreproc planned the run\n");
      std::fprintf(f, "%s\n", jobLine(s, 0).c_str());
      inGroup = false;
      continue;
    }
    // With more than one job, a single parallel command runs the whole group, written at its first
    // stage. The old markers are removed first because workers poll for them. seq gives one worker
    // per block, -j limits how many run at once, and --halt stops everything on the first failure.
    // Stage names follow {} (the block number) only when there are several groups; with one group
    // the worker runs every block stage.
    if (p.jobs > 1) {
      if (!inGroup) {
        std::string names;
        for (size_t j = i; groups > 1 && j < p.stages.size() && isBlockStage(p.stages[j]); ++j) names += " " + p.stages[j].name;
        std::fprintf(f, "rm -f blocks/*.done.* blocks/*.joined blocks/*.time.*\n"
                        "BIN=\"$BIN\" parallel --will-cite -j %ld --halt now,fail=1 bash cmd/blocks.sh%s ::: $(seq 0 %ld)\n",
                     static_cast<long>(p.jobs), names.empty() ? "" : (" {}" + names).c_str(), static_cast<long>(p.blocks - 1));
      }
      inGroup = true;
      continue;
    }
    // With one job, the block commands run one after another, followed by the join.
    for (size_t k = 0; k < s.commands.size(); ++k) std::fprintf(f, "%s\n", jobLine(s, k).c_str());
    if (s.blocked()) std::fprintf(f, "%s\n", joinLine(s).c_str());
  }
  std::fprintf(f, "echo \"Done: $(pwd)/%s\"\n", p.dopfor.str("$OutputFileName").c_str());
  o.close(true);
}

// A positive `tasks` makes a job array 0..tasks-1 with one log per task (%a, doubled for printf).
// The absolute --chdir makes the relative cmd/ and logs/ paths resolve wherever sbatch runs the
// script.
void sbatchHead(FILE* f, const Plan& p, const std::string& name, int64_t tasks) {
  std::fprintf(f, "#!/usr/bin/env bash\n#SBATCH --job-name=tamre-%s\n#SBATCH --chdir=%s\n", name.c_str(),
               absolutePath(p.opt.outDir).c_str());
  std::fprintf(f, "#SBATCH --ntasks=1\n#SBATCH --cpus-per-task=1\n");
  if (tasks > 0)
    std::fprintf(f, "#SBATCH --array=0-%ld\n#SBATCH --output=logs/slurm-%s-%%a.out\n", static_cast<long>(tasks - 1),
                 name.c_str());
  else
    std::fprintf(f, "#SBATCH --output=logs/slurm-%s.out\n", name.c_str());
  if (!p.opt.get("Partition").empty()) std::fprintf(f, "#SBATCH --partition=%s\n", p.opt.get("Partition").c_str());
  std::fprintf(f, "set -euo pipefail\nBIN=${BIN:-%s}\n", shellQuote(p.binDir).c_str());
}

// One script per stage: block stages are job arrays over their blocks with
// a join job after them; submit.sh chains them with afterok.
void writeSlurm(const Plan& p) {
  const std::string dir = joinPath(p.opt.outDir, "slurm");
  fs::create_directories(dir);
  std::vector<std::string> scripts;
  auto script = [&](const std::string& name, int64_t tasks, const std::string& body) {
    // The numeric prefix keeps file names unique and records the submission order that submit.sh
    // follows.
    const std::string file = std::to_string(scripts.size() + 1) + "-" + name + ".sbatch";
    Out o(joinPath(dir, file));
    sbatchHead(o.get(), p, name, tasks);
    std::fputs(body.c_str(), o.get());
    o.close(true);
    scripts.push_back(file);
  };
  std::string single, singleName;  // single stages in a row run in one job: "prepare" before the blocks
  for (const Stage& s : p.stages) {
    if (!isBlockStage(s)) {
      single += jobLine(s, 0) + "\n";
      // A run of single stages is named "prepare" when no script exists yet, otherwise after its
      // first stage.
      if (singleName.empty()) singleName = scripts.empty() ? "prepare" : s.name;
      continue;
    }
    if (!single.empty()) script(singleName, 0, single);
    single.clear();
    singleName.clear();
    // Each array task runs line SLURM_ARRAY_TASK_ID + 1 of the stage's .jobs file, i.e. its own
    // block.
    script(s.name, static_cast<int64_t>(s.commands.size()),
           "line=$(sed -n \"$((SLURM_ARRAY_TASK_ID + 1))p\" cmd/" + s.name + ".jobs)\neval \"$line\"\n");
    script(s.name + "-join", 0, "eval \"$(cat cmd/" + s.name + ".join)\"\n");
  }
  // Single stages left after the last block stage go into one job named "products".
  if (!single.empty()) script("products", 0, single);
  // Each sbatch waits on the previous job's id, and the first has no dependency because prev is
  // empty. --parsable may print "id;cluster", and ${id%%;*} keeps the id. --kill-on-invalid-dep
  // cancels a job whose predecessor failed.
  Out o(joinPath(dir, "submit.sh"));
  std::fprintf(o.get(),
               "#!/usr/bin/env bash\n"
               "# Submits the stages in order, each after the one before has ended well.\n"
               "set -euo pipefail\ncd \"$(dirname \"$0\")\"\nprev=\"\"\n"
               "for s in");
  for (const auto& s : scripts) std::fprintf(o.get(), " %s", s.c_str());
  std::fprintf(o.get(),
               "; do\n"
               "  id=$(sbatch --parsable ${prev:+--dependency=afterok:$prev} ${prev:+--kill-on-invalid-dep=yes} \"$s\")\n"
               "  prev=${id%%%%;*}\n"
               "  echo \"$s $prev\"\n"
               "done\n");
  o.close(true);
}

}  // namespace

// Writes directories, input links, the motion file, trakel's arguments, command files, job files,
// the worker, run.sh and, for the slurm engine, the Slurm scripts.
void writePlanFiles(const Plan& p) {
  const std::string out = p.opt.outDir;
  for (const char* d : {"cmd", "logs", "blocks"}) fs::create_directories(joinPath(out, d));
  for (const auto& [name, path] : {std::pair<std::string, std::string>{"RecordingName", p.opt.recording},
                                   std::pair<std::string, std::string>{"RawName", p.opt.raw}}) {
    const std::string link = joinPath(out, p.params.str(name));
    // Any existing entry is removed first because create_symlink fails when the link path exists;
    // its error is not caught here.
    if (p.params.str(name).find('/') == std::string::npos) {  // a short name in OUTDIR: a link to the input
      std::error_code ec;
      fs::remove(link, ec);
      fs::create_symlink(absolutePath(path), link);
    }
  }
  if (p.motion) writeMotion(joinPath(out, "cmd/motion5.txt"), p.rec.motion);
  {
    Out a(joinPath(out, "cmd/trakel.args"));
    for (const auto& [k, v] : p.trakel.rows()) std::fprintf(a.get(), "%s=%s\n", k.c_str(), v.text.c_str());
    a.close();
  }
  for (const auto& c : p.cmdFiles) writeCommandFile(joinPath(out, c.path), c.kind, c.table);
  writeJobs(p);
  writeWorker(p);
  writeRunScript(p);
  if (p.params.str("Engine") == "slurm") writeSlurm(p);
}

}  // namespace tamre
