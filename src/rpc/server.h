// The JSON-RPC server's process-wide state: the expected credentials, the I/O
// service, the TLS context, the listeners and the worker threads, built by
// StartRPCThreads and taken down by StopRPCThreads; and the named timers by
// which a command has a function run later on the server's timer thread.
#ifndef ZELVO_RPC_SERVER_H
#define ZELVO_RPC_SERVER_H

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <functional>
#include <string>

// "-rpcuser" ":" "-rpcpassword", set by StartRPCThreads; read by the workers
// (HTTPAuthorized) while the server runs, without a lock.
extern std::string rpc_credentials;
// Whether "-rpcpassword" has fewer than 20 characters, so that wrong
// credentials are refused after a pause; set by StartRPCThreads.
extern bool fRPCShortPassword;

// Starts the server from the options, once, from the start-up thread (the
// server must not be running). Refusals are told to the user through
// uiInterface.ThreadSafeMessageBox (empty caption, error style) with a
// shutdown request (StartShutdown), after which nothing serves:
// - "-rpcpassword" empty or equal to "-rpcuser": the advice with a freshly
//   drawn suggested password (a failed draw leaves the line "rpcpassword=");
// - with "-rpcssl": a missing certificate chain or private key file (also
//   logged), a key that does not belong to the certificate, a cipher list
//   ("-rpcsslciphers") that OpenSSL refuses;
// - "-rpcport" outside 1-65535, or neither listener could be opened;
// - "-rpcthreads" below 1.
// A certificate or key file that exists but cannot be loaded throws
// boost::system::system_error ("use_certificate_chain_file",
// "use_private_key_file"), as does a TLS context that cannot be made
// ("context"); a worker that cannot be started throws the thread library's
// error. The TLS context allows TLS 1.2 and 1.3 only, without compression.
// "-rpcthreads" workers (4 by default) run the I/O service, and one more
// thread runs the timers.
void StartRPCThreads();

// Stops the server: pending timers are dropped (their functions never run; one
// that runs now ends first), the I/O service is stopped, every open connection's socket is shut down (a
// command being executed runs to its end first), the workers are joined and
// the TLS context and the service destroyed. Nothing when the server is not
// running; any thread but a worker's.
void StopRPCThreads();

// Whether the server runs (StartRPCThreads made its I/O service and StopRPCThreads
// has not yet destroyed it).
bool IsRPCRunning();

// Runs func once on the timer thread, which serves no connection, after nSeconds (negative counts as 0;
// delays too long for the clock saturate). A later call under the same name
// before the first has run replaces it: only the newest function runs, at the
// newest time. Throws std::runtime_error when the server is not running.
// Any thread.
void RPCRunLater(const std::string& strName, std::function<void()> func, int64_t nSeconds);

// The completion of a timer's wait: runs func unless the wait was cancelled
// or failed (ec set).
void RPCTimerHandler(const boost::system::error_code& ec, const std::function<void()>& func);

#endif // ZELVO_RPC_SERVER_H
