/* A module whose results have no "Delete" to free them: the engine must not use them. */
const char* Constant(const char* argument) {
    (void)argument;
    return "constant";
}
