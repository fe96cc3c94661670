#pragma once

#include <QStringList>

namespace korvana::ServerSchema {

// The statements that make a store in an empty database: both tables, the indexes of the
// mailbox lists and the triggers that tell the other copies about every change (on the channel
// Schema::kNoticeChannel). The names are those of every store made before, so those stay valid.
QStringList ddl();

}  // namespace korvana::ServerSchema
