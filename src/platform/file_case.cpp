// Names that differ only in case: Linux file names are case-sensitive, demos made elsewhere often
// are not, so a name that is not found is looked for once more ignoring case, to say so.
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include "platform/file.h"

// The entry of `directory` named `name` ignoring case, copied into `out`; 0 when there is none.
static int fileCaseEntry(const char* directory, const char* name, char* out, size_t size) {
    DIR* dir = opendir(directory[0] ? directory : ".");
    if (!dir) return 0;
    int found = 0;
    while (struct dirent* entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, name) == 0 && strlen(entry->d_name) < size) {
            snprintf(out, size, "%s", entry->d_name);
            found = 1;
            break;
        }
    }
    closedir(dir);
    return found;
}

int fileCaseMatch(const char* path, char* found, size_t size) {
    char built[FILE_MAX_PATH + 1] = "";
    size_t length = 0;
    const char* part = path;
    if (*part == '/') {
        built[length++] = '/';
        built[length] = '\0';
        part++;
    }
    while (*part) {
        size_t partLength = strcspn(part, "/");
        if (partLength == 0) {
            part++;
            continue;
        }
        char name[FILE_MAX_PATH + 1];
        if (partLength > FILE_MAX_PATH) return 0;
        memcpy(name, part, partLength);
        name[partLength] = '\0';
        char entry[FILE_MAX_PATH + 1];
        if (!fileCaseEntry(built, name, entry, sizeof entry)) return 0;
        int written = snprintf(built + length, sizeof built - length, "%s%s",
                               length && built[length - 1] != '/' ? "/" : "", entry);
        if (written < 0 || (size_t)written >= sizeof built - length) return 0;
        length += (size_t)written;
        part += partLength;
    }
    struct stat info;
    if (strcmp(built, path) == 0 || stat(built, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    if (strlen(built) >= size) return 0;
    snprintf(found, size, "%s", built);
    return 1;
}

void fileMissingReason(const char* path, char* reason, size_t size) {
    char found[FILE_MAX_PATH + 1];
    if (fileCaseMatch(path, found, sizeof found))
        snprintf(reason, size, "not found (there is '%s', which differs in case)", found);
    else
        snprintf(reason, size, "not found");
}
