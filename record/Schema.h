#pragma once

#include <cstdint>

// The plant's record: one SQLite file that the monitor writes and
// flowscale-report reads. This is the one place where its tables are
// written down; both sides take them from here.
namespace RecordSchema {

// PRAGMA application_id: marks the file as a record of ours ("FLWS").
constexpr std::int32_t ApplicationId = 0x464C5753;
// PRAGMA user_version: the layout below. A file with a higher number was
// written by a newer flowscale and is left alone.
constexpr std::int32_t Version = 1;

// Times are UTC milliseconds since 1970. A reading's time is the key of its
// table, so that a reading costs one b-tree and not two. A value that is no number (NAN) is
// stored as NULL, an infinity as SQLite's REAL infinity.
constexpr const char* Tables = R"sql(
CREATE TABLE reading (
    time_ms INTEGER PRIMARY KEY, -- when the reply was shown; a second reply
                                 -- in the same millisecond, at the next free one
    port    INTEGER NOT NULL,    -- 1 to 4
    total   REAL,                -- tonnes, as shown
    flow    REAL                 -- tonnes per hour, as shown (after the x 1125)
);

CREATE TABLE outage (
    kind     TEXT    NOT NULL CHECK (kind IN ('receive', 'send', 'no_link')),
    port     INTEGER NOT NULL,  -- 1 to 4
    began_ms INTEGER NOT NULL,  -- the poll whose deadline passed, or whose write failed
    ended_ms INTEGER            -- the next whole reply or successful write; NULL while it lasts
);
CREATE INDEX outage_began ON outage (began_ms);

-- One row a minute for the time older than the kept days of readings.
CREATE TABLE minute (
    minute_ms   INTEGER PRIMARY KEY,  -- the minute's start
    total_first REAL,
    total_last  REAL,
    tonnes      REAL NOT NULL,        -- increases of the total in the minute, from the reading before it
    total_falls INTEGER NOT NULL,     -- times the total fell, counted the same way
    flow_min    REAL,
    flow_mean   REAL,
    flow_max    REAL,
    readings    INTEGER NOT NULL,
    link_lost_s REAL NOT NULL         -- seconds of the minute inside an outage
);
)sql";

} // namespace RecordSchema
