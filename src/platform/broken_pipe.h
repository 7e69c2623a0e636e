// Output into a pipe whose reader has gone.
#pragma once

// From now on a write into a pipe nobody reads fails as an error instead of ending the process
// (where the system would end it).
void IgnoreBrokenPipes();
