// Program entry: the host runs the program and returns its exit code.
#include "host/session.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  return HostMain(argc, argv, ProgramMain);
}
