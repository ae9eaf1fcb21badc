#pragma once
// Writes report runs into the history store: one transaction per run, so a
// process killed at any point leaves the store whole and the run in or out.

#include "history/run.h"

#include <memory>
#include <string>

namespace vantrel::history {

namespace detail { class Database; }

class Writer {
public:
    // Opens root's private store, creating it (mode 0600) when the file does
    // not exist; one that others may read (from before the published copy)
    // is replaced by a private copy of itself.
    // Neither the file nor a folder on its way is followed through a link,
    // and its folder must be one that no one but root or the user may write;
    // the file and any journal beside it must be the user's own, and no one
    // else's to write. Null with `error` set when it is no regular file, not
    // SQLite, damaged, another program's database, of a newer version, or
    // holds other tables, indexes, triggers or views than a store's; such a
    // file is left as it is.
    static std::unique_ptr<Writer> open(const std::string& path, std::string& error);
    ~Writer();

    // Stores the run's time, and of each drive what changed since its
    // previous stored values; a drive stored before and missing from the run
    // is recorded as missing. Values more than a year older than the newest
    // run are thinned to the last of each day. A store of an older version is
    // upgraded in the same transaction. Then publishes the store whole for
    // readers, mode 0644, at publishedPath(). False with `error` set when
    // nothing was stored (an older store then stays as it was) or when the
    // copy could not be replaced (readers then see the previous one).
    bool append(const Run& run, std::string& error);

private:
    explicit Writer(std::unique_ptr<detail::Database> db);
    std::unique_ptr<detail::Database> db_;
};

}  // namespace vantrel::history
