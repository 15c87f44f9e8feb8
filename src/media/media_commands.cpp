// Placeholder until the media commands land: each replies that it is not available.
#include "media/media_commands.h"

namespace tarvolin {

boost::asio::awaitable<Reply> probe_files_command(App, CallBody) {
  co_return Reply::failure("Media conversion isn't available in this build.");
}
boost::asio::awaitable<Reply> start_convert_command(App, CallBody) {
  co_return Reply::failure("Media conversion isn't available in this build.");
}
boost::asio::awaitable<Reply> start_merge_command(App, CallBody) {
  co_return Reply::failure("Media conversion isn't available in this build.");
}

}  // namespace tarvolin
