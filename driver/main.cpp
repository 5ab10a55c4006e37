/*
 * Hands the command line to VhdlscanMain and exits with its status.
 */
#include "driver/driver.h"

int main(int argc, char **argv) { return VhdlscanMain(argc, argv); }
