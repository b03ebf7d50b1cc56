// tarvo2fits: converts image files of the camera program to FITS (and,
// with --png, to a preview). The work is done by RunFitsExport.
#include <string>
#include <vector>

#include "tools/fits_convert.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return RunFitsExport(args);
}
