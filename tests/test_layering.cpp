// The folders follow the stages of a run, and each uses only the ones before
// it: a file includes no header of a folder that comes later.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// In the order of the run's stages.
const std::vector<std::string> kFolders = {"platform", "convert", "clean",  "pipeline", "registry",
                                           "scanner",  "passes",  "errors", "driver"};

int Rank(const std::string &folder) {
  for (size_t i = 0; i < kFolders.size(); ++i)
    if (kFolders[i] == folder) return static_cast<int>(i);
  return -1;
}

TEST(Layering, EveryIncludeLooksBack) {
  const std::regex include("^#include \"([a-z_]+)/[^\"]+\"");
  int files = 0;
  for (const std::string &folder : kFolders) {
    for (const auto &entry : fs::directory_iterator(fs::path(VHDLSCAN_SOURCE_DIR) / folder)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".h" && ext != ".cpp" && ext != ".l") continue;
      ++files;
      std::ifstream in(entry.path());
      std::string line;
      while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, include)) continue;
        const int used = Rank(m[1]);
        EXPECT_GE(used, 0) << entry.path() << " includes from the unknown folder " << m[1];
        EXPECT_LE(used, Rank(folder)) << entry.path() << ": " << line << " looks ahead";
      }
    }
  }
  EXPECT_GT(files, 50);
}

// The jobs of the run's threads, and the waits between the threads, are the
// pipeline's and the driver's: the scan, the registry and the stages before
// them know nothing of them (a scan stops before a giant lexeme, and the
// thread that drives it does the waiting).
TEST(Layering, OnlyThePipelineAndTheDriverKnowTheJobs) {
  for (const char *folder : {"platform", "convert", "clean", "registry", "scanner", "passes", "errors"}) {
    for (const auto &entry : fs::directory_iterator(fs::path(VHDLSCAN_SOURCE_DIR) / folder)) {
      std::ifstream in(entry.path());
      std::string line;
      while (std::getline(in, line))
        EXPECT_NE(line.rfind("#include \"pipeline/job.h\"", 0), 0u) << entry.path() << " includes the jobs";
    }
  }
}

}  // namespace
