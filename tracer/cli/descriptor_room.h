// Room in the kernel's table of file descriptors for the worker threads,
// made while the process still has one thread. Under Wine each thread holds
// about four Unix descriptors, and when the table must grow in a process
// that runs several threads, the kernel first waits for every processor to
// pass a quiescent point: tens of milliseconds, in which every thread that
// opens a descriptor waits too (a worker being made, the output file). Grown
// while the process has one thread, the table costs nothing.
#pragma once

// Under Wine, holds descriptors up to one that makes the table large enough
// for `threads` threads; once a process, sized by the first call, and before
// the worker pool makes any thread. Elsewhere nothing.
void MakeDescriptorRoom(int threads);

// The descriptor to hold up to, given the lowest one free: 0 when the
// threads' descriptors fit below the smallest table the kernel gives.
int DescriptorToReach(int lowestFree, int threads);
