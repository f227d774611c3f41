// orvanel --check DIR: reads every script and loads every section of the whole demo, whatever
// its played span, and reports every error found rather than stopping at the first.
#pragma once

// Run after parseArguments: enters the data directory, reads, loads, prints the errors (each
// naming its script file and line), then the warnings, then a one-line summary. Returns the
// exit code: 1 when there was an error, else 0.
int checkDemo();
