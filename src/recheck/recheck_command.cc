#include "recheck/recheck_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "parallel/ordered_work.h"
#include "recheck/recheck.h"
#include "recheck/recheck_output.h"
#include "report/report_reader.h"

namespace probit {

namespace {

constexpr char kRecheckUsage[] =
    "Usage: probit recheck [--json] [-j N] REPORT...\n"
    "\n"
    "Reads archived reports of this program (full or abbreviated, as a disk\n"
    "file holds them or as the printer received them, several to a file),\n"
    "types each report's data in again from its own table, runs the analysis\n"
    "in memory and compares every printed figure: identical; equal within\n"
    "the printed precision (the value computed again lies at the edge\n"
    "between two printed digits); a known difference; or different (both\n"
    "values shown). A summary follows for each report\n"
    "and for the whole archive, the classes of figure counted apart.\n"
    "\n"
    "A report agrees; or agrees with data that print alike (figures differ\n"
    "only through digits the report does not print, and values of those data\n"
    "within their printed intervals were found with which every figure\n"
    "agrees: they are given); or differs. A count that contradicts its own\n"
    "printed proportion is said first.\n"
    "\n"
    "What a report cannot carry is said in the output: a concentration is\n"
    "printed with four decimals, a rate typed by hand is taken as the\n"
    "simplest one that prints the report's table, and a report refitted\n"
    "without its control group reads as a test without one (both print the\n"
    "same). The intercept's standard error and limits of a fit with an\n"
    "estimated natural rate are a known difference where the report gives\n"
    "those of the reference method's variance, which leaves out the\n"
    "covariance of slope and rate. A report that ended early is checked for\n"
    "its notice; its data are not in the report.\n"
    "\n"
    "  --json   the findings as one JSON document (every figure of every\n"
    "           report with its verdict, and the summaries)\n"
    "  -j N     check N reports at once (default: one per processor the\n"
    "           program may use); the findings are the same, in the order\n"
    "           of the reports, for every N\n"
    "  --help   show this text\n"
    "\n"
    "Exit status: 0 unless some report differs or a file or report cannot\n"
    "be read (then 1), 2 for a usage error.\n";

// The whole file, or why it cannot be read.
bool readWholeFile(const std::string& path, std::string* bytes,
                   std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = std::strerror(errno);
    return false;
  }
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    bytes->append(buffer, n);
  }
  const bool failed = std::ferror(file) != 0;
  const int code = errno;
  std::fclose(file);
  if (failed) {
    *error = std::strerror(code);
    return false;
  }
  return true;
}

// The number of workers: a whole number from 1 to 4096.
bool readJobs(const std::string& text, std::size_t* jobs) {
  if (text.empty() || text.size() > 4 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const unsigned long value = std::stoul(text);
  if (value < 1 || value > 4096) return false;
  *jobs = value;
  return true;
}

}  // namespace

int recheckCommand(int argc, char** argv) {
  bool json = false;
  std::size_t jobs = 0;
  std::vector<std::string> paths;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && argument == "--help") {
      std::fputs(kRecheckUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else if (!optionsEnded && argument == "--json") {
      json = true;
    } else if (!optionsEnded &&
               (argument == "-j" || argument == "--jobs" ||
                (argument.starts_with("-j") && argument.size() > 2))) {
      const std::string value =
          argument.size() > 2 && argument[1] == 'j'
              ? argument.substr(2)
              : (i + 1 < argc ? std::string(argv[++i]) : std::string());
      if (!readJobs(value, &jobs)) {
        std::fprintf(stderr,
                     "probit recheck: -j takes a whole number of workers "
                     "from 1\n\n%s",
                     kRecheckUsage);
        return 2;
      }
    } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      std::fprintf(stderr, "probit recheck: unknown option '%s'\n\n%s",
                   argument.c_str(), kRecheckUsage);
      return 2;
    } else {
      paths.push_back(argument);
    }
  }
  if (paths.empty()) {
    std::fprintf(stderr, "probit recheck: no report file named\n\n%s",
                 kRecheckUsage);
    return 2;
  }

  // The reports of every file checked on several workers (an archive is
  // often a file for each report), their findings kept in the order of the
  // files and of the reports within each. The files are all in place before
  // the first finding is told, so telling one never moves another.
  const std::size_t workers = jobs > 0 ? jobs : usableProcessors();
  std::vector<FileCheck> files(paths.size());
  struct Job {
    std::size_t file = 0;
    ArchiveEntry entry;
  };
  using Finding = std::pair<std::size_t, ReportCheck>;
  OrderedWork<Job, Finding> work(
      workers, workers * 4,
      [](Job& job, std::size_t) {
        return Finding{job.file, checkReport(job.entry)};
      },
      [&files](Finding& finding) {
        files[finding.first].reports.push_back(std::move(finding.second));
      });
  for (std::size_t i = 0; i < paths.size(); ++i) {
    files[i].path = paths[i];
    std::string bytes;
    if (!readWholeFile(paths[i], &bytes, &files[i].error)) continue;
    for (ArchiveEntry& entry : readArchive(bytes)) {
      work.give(Job{i, std::move(entry)});
    }
  }
  work.finish();
  const std::string out =
      json ? formatRecheckJson(files) : formatRecheckText(files);
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (std::fflush(stdout) != 0) return 1;
  return archiveAgrees(files) ? 0 : 1;
}

}  // namespace probit
