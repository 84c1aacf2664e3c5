/*
 * Hands the command line to RunProgram and returns its result as the exit status.
 */
#include "ui/program_entry.h"

int main(int argc, char** argv) { return pallimor::ui::RunProgram(argc, argv); }
