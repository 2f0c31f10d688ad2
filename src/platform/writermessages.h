#pragma once
// The words by which every writer of whole files tells what a write left where
// the user did not ask for it, and a refusal that is neither the disk's fault nor
// the user's choice. One place, so that a graph's save, an export, a print to a
// file, a paste and a series saved as text say the same thing the same way: a
// save's words, or an export's.

#include "platform/safefile.h"

#include <string>

namespace kv {

// Whose words a message speaks: a save's (a graph, a series saved as text, pasted
// data, a PDF file, settings), or an export's, which tells the user of the page
// and of the file as it was before the export.
enum class WriterWords { Save, Export };

// The sentence that tells the user where the file a writer found stays after it
// failed (kept: ReplacingFileWriter::KeptAs), by why it could not go back: another
// program acted on the names, or the disk failed as the step was taken back
// (byDiskFailure); empty where it is back under its name (kept empty).
std::string KeptNote(const std::string& kept, bool byDiskFailure = false, WriterWords words = WriterWords::Save);
// The message by which a writer other than a graph's tells a refusal that is no
// fault of the disk's nor of the user's choice: another save writing the file,
// another program's lock on it, another program's file put under its name
// meanwhile, which stays, or another user's link under its name; 0 for any
// other, which the writer tells as its own failure.
int RefusedWriteMessage(Refusal why, WriterWords words = WriterWords::Save);
// The message of a write that failed: RefusedWriteMessage's, else otherwise (the
// writer's own words for a failure of the disk).
int WriteFailureMessage(Refusal why, int otherwise, WriterWords words = WriterWords::Save);
// The sentence that tells the user, after a write that succeeded, where a file of
// another program's stays that came aside by the step (aside); empty where none did.
std::string AnothersNote(const std::string& aside, WriterWords words = WriterWords::Save);
// The sentence that tells the user, after a Commit of out, where a file stays
// that is not under the target's name: after one that failed, the file it found
// (KeptAs), told by why it could not go back; after one that succeeded, a file
// of another program's that came aside (AnothersKeptAs). Empty where there is
// none.
std::string KeptNote(const ReplacingFileWriter& out, WriterWords words = WriterWords::Save);

}  // namespace kv
