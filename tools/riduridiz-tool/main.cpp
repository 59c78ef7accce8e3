#include "tool.h"

int main(int argc, char** argv) { return riduridiz::tool::run(argc, argv); }
