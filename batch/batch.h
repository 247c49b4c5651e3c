#pragma once
// The command line of velmix-batch. Returns the process exit status.

int runBatch(int argc, char** argv);
