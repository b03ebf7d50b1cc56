// The simulated camera's record, which the simulation (sim.cpp) and the image
// model (sim_image.cpp) share; it calls nothing.
#include "sim/sim.h"

SimCamera sim;
