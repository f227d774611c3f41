// Line reading over the file layer, for the script, spline and object layer readers.
#include "platform/file.h"

#include <assert.h>

// A CR LF pair stays together so that it ends one line. A line that does not fit is returned
// without any line end at its end and the rest left unread; when a CR LF pair would straddle
// the limit, both bytes are left unread, so that rule holds there too. A caller tells such a
// line from the file's unterminated last line by reading on.
// A UTF-8 byte-order mark at the start of a file is what many editors write before the text: it
// belongs to no line.
static void readSkipByteOrderMark(FileHandle* file) {
    unsigned char mark[3];
    long got = (long)fileRead(mark, 1, 3, file);
    if (got == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) return;
    if (got > 0) fileSeek(file, -got, 1);
}

char* readScriptLine(char* buffer, int size, FileHandle* file) {
    assert(size >= 3);
    if (fileTell(file) == 0) readSkipByteOrderMark(file);
    int count = 0;
    unsigned char c;
    while (count < size - 1 && fileRead(&c, 1, 1, file) == 1) {
        buffer[count++] = (char)c;
        if (c == '\n') break;
        if (c == '\r') {
            unsigned char next;
            if (fileRead(&next, 1, 1, file) == 1) {
                if (next != '\n') {
                    fileSeek(file, -1, 1);
                } else if (count < size - 1) {
                    buffer[count++] = '\n';
                } else {
                    fileSeek(file, -2, 1);
                    count--;
                }
            }
            break;
        }
    }
    if (count == 0) return nullptr;
    buffer[count] = '\0';
    return buffer;
}
