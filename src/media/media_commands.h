#pragma once
// The media commands that run as tasks: probe_files, start_convert and start_merge. Each reads
// its own arguments and produces the command's one reply.

#include <boost/asio/awaitable.hpp>

#include "commands.h"

namespace tarvolin {

boost::asio::awaitable<Reply> probe_files_command(App app, CallBody body);
boost::asio::awaitable<Reply> start_convert_command(App app, CallBody body);
boost::asio::awaitable<Reply> start_merge_command(App app, CallBody body);

}  // namespace tarvolin
