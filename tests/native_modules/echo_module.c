/* A native module as a game ships it: exports that take and return zero-terminated byte strings, and
   "Delete", which frees what they returned. */
#include <stdlib.h>
#include <string.h>

const char* Echo(const char* argument) {
    const char prefix[] = "echo:";
    char* result = malloc(sizeof prefix + strlen(argument));
    if (!result) return NULL;
    strcpy(result, prefix);
    strcat(result, argument);
    return result;
}

const char* Nothing(const char* argument) {
    (void)argument;
    return NULL;
}

void Delete(const char* result) { free((void*)result); }
