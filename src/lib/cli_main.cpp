/*
 * Hands the process arguments to run_cli and exits with its return code.
 */
#include "lib/cli.h"

int main(int argc, char** argv) { return kavri::run_cli(argc, argv); }
