// The PDF tools are not part of this build yet: both commands reply that they are unavailable.
#include "pdf/pdf_commands.h"

namespace tarvolin {

boost::asio::awaitable<Reply> probe_pdfs_command(App, CallBody) {
  co_return Reply::failure("PDF tools aren't available in this build.");
}
boost::asio::awaitable<Reply> start_pdf_command(App, CallBody) {
  co_return Reply::failure("PDF tools aren't available in this build.");
}

}  // namespace tarvolin
