// velmix-batch: the program without windows.

#include "core/batch.h"

int main(int argc, char** argv) { return runBatch(argc, argv); }
