#pragma once

// A file layer for SQLite in tests that fails reads of main database files on cue, as a failing disk, a
// network folder or a sync tool does: the read comes back short and zero-filled, which SQLite reports as
// "database disk image is malformed" once it uses the page. Registered as the default, so the store's own
// connection goes through it without knowing.
namespace faulty_vfs {

// Registers the layer as the default once; later calls do nothing.
void install();
// From the `nth` read of a main database file on (1 = the next one), reads fail: only that one read when
// `persistent` is false, every read from it on otherwise.
void arm(int nth, bool persistent);
void disarm();
// Whether an armed fault has been delivered since the last arm().
bool fired();

} // namespace faulty_vfs
