// The modes that run without a window: --oracle-lab, --assess, --test-bytes and --timing-lab, each
// given the command line ParseCommandLine read, each printing a short summary for a reader on
// standard output (with --json: its figures as one JSON line) and returning the program's exit
// status.
#pragma once

#include "app/CommandLine.h"

// --oracle-lab: makes a key pair, encrypts the text, attacks its block and prints what it
// recovered (as text when every byte is printable, else in hexadecimal), or the JSON line. While
// it runs, a progress line is kept on standard error when that is a terminal. Returns the exit
// status: 0 when the attack ran, recovered or not; 1, with one line on standard error, when the key
// or the encryption failed.
int RunOracleLab(const TCommandLine& line);

// --assess: reads the file and prints its assessment (what NIST's ea_non_iid -i -a FILE BITS
// gives for it): the initial estimate, or with --json every estimate. Returns the exit status: 0
// when the assessment ran, even when it found too few samples (the JSON's status says so); 1, with
// one line on standard error, when the file is missing, unreadable or empty.
int RunAssess(const TCommandLine& line);

// --test-bytes: the byte-stream tests on the file's bytes, summarised or as one JSON line;
// status 0. A file that is missing, empty or unreadable gives one line on standard error
// and status 1.
int RunTestBytes(const TCommandLine& line);

// --timing-lab: measures the target with its method and prints the summary (or, with --json,
// one JSON line) on standard output, writing the timings to the export file when one is named.
// Returns 0 when the run finished, whatever it found; 1, with one line on standard error, when
// the target is not available here or the export file cannot be written.
int RunTimingLab(const TCommandLine& line);
