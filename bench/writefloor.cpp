// The time that writing a run's outputs takes by itself: every file of a
// finished run's work directory is written again, byte for byte and with the
// same name, into a fresh directory, in writes of 256 KiB.
//
//   writefloor FROM_DIR TO_DIR
//
// FROM_DIR is read into memory first; then TO_DIR is made and written, and
// only that is timed: the program prints "write_s=SECONDS".
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct file {
  std::string name;
  std::string bytes;
};

bool ReadAll(const std::string &path, std::string *out) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  char buf[1 << 16];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
  close(fd);
  return n == 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: writefloor FROM_DIR TO_DIR\n");
    return 2;
  }
  const std::string from = argv[1], to = argv[2];
  std::vector<file> files;
  DIR *d = opendir(from.c_str());
  if (!d) {
    perror(argv[1]);
    return 1;
  }
  for (dirent *e; (e = readdir(d)) != nullptr;) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || name == "design.dgn") continue;
    file f{name, {}};
    if (!ReadAll(from + "/" + name, &f.bytes)) {
      perror(name.c_str());
      return 1;
    }
    files.push_back(std::move(f));
  }
  closedir(d);
  const auto begin = std::chrono::steady_clock::now();
  mkdir(to.c_str(), 0777);
  constexpr size_t kWrite = 256 * 1024;
  for (const file &f : files) {
    int fd = open((to + "/" + f.name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
      perror(f.name.c_str());
      return 1;
    }
    for (size_t at = 0; at < f.bytes.size();) {
      size_t n = std::min(kWrite, f.bytes.size() - at);
      ssize_t w = write(fd, f.bytes.data() + at, n);
      if (w <= 0) {
        perror(f.name.c_str());
        return 1;
      }
      at += static_cast<size_t>(w);
    }
    close(fd);
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
  printf("write_s=%.6f files=%zu\n", took.count(), files.size());
  return 0;
}
