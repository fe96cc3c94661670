/*
 * Passes the command line to runProgram, whose result becomes the exit code.
 */
#include "app/Startup.h"

int main(int argc, char** argv) { return korvana::runProgram(argc, argv); }
