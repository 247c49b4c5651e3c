// velmix-batch: the program without windows.

#include "batch/batch.h"

int main(int argc, char** argv) { return runBatch(argc, argv); }
