// What this process holds of the things that can leak.
#pragma once

namespace korvane::test {

int HandleCount();
// The blocks in use in all heaps.
double HeapMegabytes();
// All committed memory that is not a file's or a program's: heaps with their gaps, stacks and surfaces.
double CommittedMegabytes();

} // namespace korvane::test
