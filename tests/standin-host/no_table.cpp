// A module that is a DLL but no filter: it lacks GetFilterTable.
extern "C" __declspec(dllexport) int NotAFilter() { return 0; }
