#pragma once
// The PDF commands that run as tasks: probe_pdfs and start_pdf.

#include <boost/asio/awaitable.hpp>

#include "commands.h"

namespace tarvolin {

boost::asio::awaitable<Reply> probe_pdfs_command(App app, CallBody body);
boost::asio::awaitable<Reply> start_pdf_command(App app, CallBody body);

}  // namespace tarvolin
