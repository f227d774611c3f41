// Line reading over the file layer, for the script, spline and object layer readers.
#include "platform/file.h"

#include <assert.h>

// A CR LF pair stays together so that it ends one line. A line that does not fit is returned
// without any line end at its end and the rest left unread; when a CR LF pair would straddle
// the limit, both bytes are left unread, so that rule holds there too. A caller tells such a
// line from the file's unterminated last line by reading on.
char* readScriptLine(char* buffer, int size, FileHandle* file) {
    assert(size >= 3);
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
