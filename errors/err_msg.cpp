// The coded error log: looks a code up in the message catalogue and appends
// one line naming it and the current source position to the error log.
#include "errors/err_msg.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "convert/decimal.h"
#include "passes/passes.h"
#include "platform/message_form.h"
#include "platform/textio.h"

namespace {

constexpr size_t kLineSize = 16384;
// One read fills at most this much, its terminating zero included, so a
// longer catalogue line comes in pieces that are examined as lines of their own.
constexpr size_t kPieceCap = kLineSize - 1;

// The letters that begin a text; spelled out so that neither the locale nor
// bytes above 127 change what they match.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Reads the code that opens a catalogue entry, as "%d" would: a code beyond
// the int range sticks at the nearest bound, so it can only ever match
// INT_MAX or INT_MIN and never some wrapped-around value.
bool ParseCode(std::string_view s, int &code) { return ReadDecimal(s, &code); }

// The entry's text: from its first letter to the line end, or to the end of
// the piece when the line goes on in the next one.  No letter, no text.
std::string_view TextOf(std::string_view piece) {
  size_t start = 0;
  while (start < piece.size() && !IsLetter(piece[start])) ++start;
  std::string_view text = piece.substr(start);
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

// Not being able to log an error must not end the run: say so once and go on.
void CannotLog(int errcode, const char *what, const char *file, int err) {
  fflush(stdout);  // keep the console's order when both go to one screen
  char message[1024];
  snprintf(message, sizeof message, "cannot log error %d: %s %s: %s", errcode, what, file, strerror(err ? err : EIO));
  WriteErrorLine("error-log-failed", message);
}

// Opens the catalogue and the error log (appended to, or made afresh); when
// either can't be opened, says so and leaves nothing open.
bool OpenFiles(int errcode, text_stream **msgfile, text_stream **errfile) {
  *msgfile = OpenTextStream(MSG_FILE_NAME, "rt");
  if (!*msgfile) {
    CannotLog(errcode, "cannot open", MSG_FILE_NAME, errno);
    return false;
  }
  *errfile = OpenTextStream(ERR_FILE_NAME, "at");
  if (!*errfile) *errfile = OpenTextStream(ERR_FILE_NAME, "wt");
  if (!*errfile) {
    int err = errno;
    CloseTextStream(*msgfile);
    CannotLog(errcode, "cannot open", ERR_FILE_NAME, err);
    return false;
  }
  return true;
}

// Reads the catalogue up to the entry of `errcode` and closes it.  `*text`
// is the entry's text, held in `line`, or empty when the code is not there.
// False, with the reason in `*read_err`, when the catalogue broke off before
// the code was found.
bool LookUp(text_stream *msgfile, int errcode, char (&line)[kLineSize], std::optional<std::string_view> *text,
            int *read_err) {
  while (ReadPiece(msgfile, line, kPieceCap) > 0) {
    // A NUL byte ends the line here, just as it would end the text when the
    // log line is formatted; what follows it in the piece is never looked at.
    std::string_view piece(line, strlen(line));
    int code;
    if (ParseCode(piece, code) && code == errcode) {
      *text = TextOf(piece);
      break;
    }
  }
  // A catalogue that breaks off while being read can't tell that the code is
  // unknown, so that is reported like a catalogue that can't be opened.
  const bool read_failed = !*text && StreamError(msgfile);
  *read_err = StreamError(msgfile);
  CloseTextStream(msgfile);
  return !read_failed;
}

// Appends the log line: the code, the entry's text, the caller's message and
// the current source position.  0 when the line was written.
int WriteLogLine(text_stream *errfile, int errcode, std::optional<std::string_view> text, const char *localmsg) {
  // The name is meant to be zero-terminated, but its field bounds it anyway.
  const int name_len = static_cast<int>(strnlen(input_file_info.name, sizeof input_file_info.name));
  const char *name = input_file_info.name;
  if (!text)
    return WriteFormatted(errfile, "%d %s file: <%.*s> line <%d>\n", errcode, localmsg ? localmsg : "Unknown error",
                          name_len, name, input_file_info.line);
  const int msg_len = static_cast<int>(text->size());
  if (!localmsg)
    return WriteFormatted(errfile, "%d %.*s file: <%.*s> line <%d>\n", errcode, msg_len, text->data(), name_len, name,
                          input_file_info.line);
  return WriteFormatted(errfile, "%d %.*s %s file: <%.*s> line <%d>\n", errcode, msg_len, text->data(), localmsg,
                        name_len, name, input_file_info.line);
}

// Closes the log after a write that returned `written` (0 when the line
// was written), saying so when the line did not reach it.
void CloseLog(text_stream *errfile, int errcode, int written) {
  // A full disk may show up in the write or in the close; the first failure
  // is the one worth naming.
  const int write_err = CloseTextStream(errfile);
  const bool write_failed = written != 0 || write_err != 0;
  if (write_failed) CannotLog(errcode, "cannot write", ERR_FILE_NAME, write_err);
}

}  // namespace

int ErrorMsg(int errcode, const char *localmsg) {
  text_stream *msgfile = nullptr, *errfile = nullptr;
  if (!OpenFiles(errcode, &msgfile, &errfile)) return 0;
  char line[kLineSize];
  std::optional<std::string_view> text;
  int read_err;
  if (!LookUp(msgfile, errcode, line, &text, &read_err)) {
    CloseTextStream(errfile);
    CannotLog(errcode, "cannot read", MSG_FILE_NAME, read_err);
    return 0;
  }
  CloseLog(errfile, errcode, WriteLogLine(errfile, errcode, text, localmsg));
  return 0;
}
