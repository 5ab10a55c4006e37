// The matching-only scanner: the engine built from the scanner's own rules
// with every action reduced to a count (see matchonly_rules.cpp).  It opens
// each source the way the program does, in text mode, and scans it to its
// end.
//
//   vhdlscan_match FILE...
//
// Prints the number of matches and bytes scanned.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/textio.h"

// The engine's names carry the prefix vsm, so that it can be linked beside
// the program's own engine.  It is reentrant, as the program's is.
typedef void *yyscan_t;
int vsmlex_init(yyscan_t *scanner);
int vsmlex_destroy(yyscan_t scanner);
void vsmset_in(FILE *in, yyscan_t scanner);
int vsmlex(yyscan_t scanner);

long long vs_tokens = 0;

int main(int argc, char **argv) {
  if (argc < 2) {
    fputs("usage: vhdlscan_match FILE...\n", stderr);
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    FILE *f = OpenText(argv[i], "rt");
    if (!f) {
      fprintf(stderr, "vhdlscan_match: cannot open %s: %s\n", argv[i], strerror(errno));
      return 1;
    }
    yyscan_t scanner;
    if (vsmlex_init(&scanner) != 0) return 1;
    vsmset_in(f, scanner);
    vsmlex(scanner);
    vsmlex_destroy(scanner);
    if (ferror(f)) {
      fprintf(stderr, "vhdlscan_match: cannot read %s\n", argv[i]);
      return 1;
    }
    fclose(f);
  }
  printf("%lld matches\n", vs_tokens);
  return 0;
}
