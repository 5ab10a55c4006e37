#include "driver/driver.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "clean/fclean.h"
#include "platform/textio.h"
#include "registry/lexutils.h"
#include "scanner/scanner.h"

namespace {

constexpr size_t kNameBuffer = 256;  // the design-list line and every path

// True when a design-list piece holds nothing but blanks and its line end.
bool IsBlank(const char *s) { return s[strspn(s, " \t\n")] == '\0'; }

// Opens an output of the unit, or prints the driver's message for it.
FILE *OpenUnitFile(const std::string &name, const char *mode) {
  FILE *f = OpenText(name.c_str(), mode);
  if (!f) printf("Can not open output file: %s\n", name.c_str());
  return f;
}

}  // namespace

int ScanMultipleFiles(void) {
  FILE *designf = OpenText("design.dgn", "rt");
  if (!designf) {
    printf("Can not open input file: %s\n", "design.dgn");
    return 1;
  }
  char bufor[kNameBuffer];
  char actroot[kNameBuffer];
  int line_number = 0;     // of the physical design-list line the piece belongs to
  bool line_start = true;  // the piece begins a physical line
  size_t read;
  while ((read = ReadPiece(designf, bufor, kNameBuffer)) > 0) {
    if (line_start) ++line_number;
    line_start = bufor[read - 1] == '\n';
    size_t piece = strlen(bufor);  // a NUL byte ends the name like any C text
    // The unit name is the line without its last five characters, the line
    // end counting as one: "cpu.vhd" names cpu, and so does "cpu.ent".
    if (piece < 5) {
      if (!IsBlank(bufor))
        fprintf(stderr, "vhdlscan: design.dgn line %d: too short to name a unit, skipped\n", line_number);
      continue;
    }
    size_t len = piece - 5;
    memcpy(actroot, bufor, len);
    actroot[len] = '\0';
    std::string unit_file = std::string(actroot) + ".vhd";  // at most 254 characters
    memcpy(input_file_info.name, unit_file.c_str(), unit_file.size() + 1);

    std::string source = std::string("../") + actroot + ".vhd";
    if (source.size() >= kNameBuffer || !(yyin = OpenText(source.c_str(), "rt"))) {
      printf("Can not open input file: %s\n", source.c_str());
      return 1;
    }
    std::string rdr = std::string(actroot) + ".rdr";
    if (!(yyout = OpenUnitFile(rdr, "wt"))) return 1;
    input_file_info.line = 0;
    AppendNewLine();
    VHDLscanner();
    CloseChecked(yyout, rdr.c_str());
    fclose(yyin);  // the completed copy, removed as it closes

    std::string lex = std::string(actroot) + ".lex";
    if (!(yyout = OpenUnitFile(lex, "wt"))) return 1;
    if (!(yyin = OpenUnitFile(rdr, "rt"))) return 1;
    RemoveVorumComments();
    fclose(yyin);
    CloseChecked(yyout, lex.c_str());
    yyin = yyout = nullptr;
  }
  if (ferror_unlocked(designf)) {
    FatalError(2, "cannot read design.dgn: %s", StreamReason(designf));
  }
  // The design list stays open until the program ends.
  return 0;
}

int VhdlscanMain(int argc, char **argv) {
  if (argc < 3) {
    printf("Usage:\n%s <id file name> <constant file name>\n", argv[0] ? argv[0] : "");
    return 1;
  }
  if (!(idfile = OpenText(argv[1], "wt"))) {
    printf("Can not open file: %s\n", argv[1]);
    return 1;
  }
  idfile_name = argv[1];
  if (!(consfile = OpenText(argv[2], "wt"))) {
    printf("Can not open file: %s\n", argv[2]);
    fclose(idfile);
    return 1;
  }
  consfile_name = argv[2];
  InsertPredefinedIds();
  InsertPredefinedAttributes();
  InsertPredefinedConstants();
  InsertPredefinedEdgeFuctions();
  GetLastLexemNumber();
  int status = ScanMultipleFiles();
  CloseChecked(idfile, idfile_name);
  CloseChecked(consfile, consfile_name);
  idfile = consfile = nullptr;
  if (status == 1) return 1;
  printf("Lexical scanner passed input files.\n");
  return 0;
}
