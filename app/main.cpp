#include "ProgramEntry.h"

int main(int argc, char **argv) { return vavo::app::run(argc, argv); }
