/*
 * Hands the command line to run_program with the default relay settings.
 */
#include "app/application.h"

int main(int argc, char** argv) { return riduridiz::run_program(argc, argv); }
