#pragma once
// A small rtnetlink client: one request, every answer message handed to a visitor.

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstddef>
#include <functional>

namespace velnora::platform::linux_impl {

using NetlinkVisitor = std::function<void(const nlmsghdr& message)>;

// Sends one rtnetlink request (header plus body already filled, nlmsg_len set)
// and visits every answer until the kernel says it is done. False on any
// socket error or a kernel error answer.
bool NetlinkRequest(nlmsghdr& request, const NetlinkVisitor& visit);

// Appends a route attribute to a request built in a buffer of `capacity` bytes.
bool AddAttribute(nlmsghdr& request, size_t capacity, unsigned short type, const void* data,
                  size_t length);

// Visits the attributes that follow a fixed-size header inside one message.
void ForEachAttribute(const nlmsghdr& message, size_t headerSize,
                      const std::function<void(const rtattr& attribute)>& visit);

}  // namespace velnora::platform::linux_impl
