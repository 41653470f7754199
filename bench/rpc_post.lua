-- wrk script: keep-alive HTTP/1.1 POSTs of getblockcount with Basic
-- authorization; ZELVO_RPC_AUTH holds the Base64 of "user:password".
wrk.method = "POST"
wrk.body = '{"method":"getblockcount","params":[],"id":1}'
wrk.headers["Content-Type"] = "application/json"
local auth = os.getenv("ZELVO_RPC_AUTH")
if auth then
  wrk.headers["Authorization"] = "Basic " .. auth
end
