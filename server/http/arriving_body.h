#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>
#include <cstdint>
#include <string>

// A request body read into a string that grows with what arrives. Beast's string body reserves
// the whole declared length at the first byte: a client declaring 16 MiB and sending one byte
// would have the memory set aside all the same.
struct ArrivingBody {
    using value_type = std::string;

    // Reserved at once when declared no longer than this; a longer body grows as it comes.
    static constexpr std::uint64_t reserved_at_once = 64 * 1024;

    static std::uint64_t size(const value_type& body) { return body.size(); }

    class reader {
      public:
        template <bool isRequest, class Fields>
        reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

        void init(const boost::optional<std::uint64_t>& length, boost::beast::error_code& ec) {
            if (length && *length <= reserved_at_once)
                body_.reserve(static_cast<std::size_t>(*length));
            ec = {};
        }

        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
            const std::size_t extra = boost::asio::buffer_size(buffers);
            for (const auto buffer : boost::beast::buffers_range_ref(buffers))
                body_.append(static_cast<const char*>(buffer.data()), buffer.size());
            ec = {};
            return extra;
        }

        void finish(boost::beast::error_code& ec) { ec = {}; }

      private:
        value_type& body_;
    };
};
