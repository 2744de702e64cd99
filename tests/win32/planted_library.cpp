// A library that someone put into the tree beside the program, under a name the system might load.
extern "C" __declspec(dllexport) int TavrolinPlanted() { return 1; }
