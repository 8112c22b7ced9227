-- Message archiving in "urn:xmpp:archive" (list and retrieve, paged by RSM index) over what mod_mam stored, for the
-- loopback server. Collections: one per partner, starting at the partner's first message at or after the asked start;
-- a message's secs count from its collection's start. A control file (JSON, read at every request) adds fixture
-- collections, generates many, makes the list request silent, an error, or lie about its count, and fails the
-- retrieval of the collections named in "failRetrieve". Preferences ("pref") set by an account are kept in memory
-- and answered to its gets.
--   { "mode": "normal" | "silent" | "error", "listCount": n, "mam": false (leaves mod_mam's messages out),
--     "failRetrieve": [ "peer1@localhost" ],
--     "collections": [ { "owner": "alice", "with": "room@chatrooms.localhost", "start": "2026-01-01T10:00:00Z",
--                        "messages": [ { "dir": "from", "secs": 5, "jid": "bob@localhost", "body": "hi" } ] } ],
--     "generate": { "owner": "alice", "collections": 500, "messages": 200, "start": "2026-01-01T00:00:00Z" } }
local st = require "util.stanza";
local datetime = require "util.datetime";
local jid_bare = require "util.jid".bare;
local json = require "util.json";

local xmlns_archive = "urn:xmpp:archive";
local xmlns_rsm = "http://jabber.org/protocol/rsm";
local max_page = 100;

local archive = module:open_store("archive", "archive");
local control_path = module:get_option_string("tolvanex_archive_control");

local function read_control()
	if not control_path then return {}; end
	local file = io.open(control_path, "r");
	if not file then return {}; end
	local text = file:read("*a");
	file:close();
	return json.decode(text) or {};
end

local function page_request(element)
	local set = element:get_child("set", xmlns_rsm);
	local index, max = 0, 20;
	if set then
		index = tonumber(set:get_child_text("index") or "0") or 0;
		max = tonumber(set:get_child_text("max") or "20") or 20;
	end
	if index < 0 then index = 0; end
	if max < 1 or max > max_page then max = max_page; end
	return index, max;
end

local function add_page_reply(reply, index, shown, count)
	reply:tag("set", { xmlns = xmlns_rsm });
	if shown > 0 then
		reply:tag("first", { index = tostring(index) }):text(tostring(index)):up();
		reply:tag("last"):text(tostring(index + shown - 1)):up();
	end
	reply:tag("count"):text(tostring(count)):up():up();
end

-- The collections of what mod_mam stored for the owner from start (a number, or nil for all), oldest first. The store
-- reads its whole file for every query, so they are kept per owner and start until the owner's archive gains a message:
-- a sync's retrieve pages, one request each, then cost a lookup, not a read of the archive.
local mam_collections = {};

module:hook("archive-message-added", function (event)
	if event.for_user then mam_collections[event.for_user] = nil; end
end);

local function mam_collections_of(username, start)
	local kept = mam_collections[username];
	local key = start or "all";
	if kept and kept[key] then
		return kept[key];
	end
	local collections, by_with = {}, {};
	local own = username .. "@" .. module.host;
	local items = archive:find(username, start and { start = start } or nil);
	if items then
		for _, item, when, with in items do
			local body = item:get_child_text("body");
			local partner = with and jid_bare(with);
			if body and partner then
				local collection = by_with[partner];
				if not collection then
					collection = { with = partner, start = math.floor(when), messages = {} };
					by_with[partner] = collection;
					collections[#collections + 1] = collection;
				end
				local outgoing = jid_bare(item.attr.from or "") == own;
				collection.messages[#collection.messages + 1] = {
					dir = outgoing and "to" or "from", secs = math.floor(when) - collection.start, body = body };
			end
		end
	end
	if not kept then
		kept = {};
		mam_collections[username] = kept;
	end
	kept[key] = collections;
	return collections;
end

-- The owner's collections whose start is at or after start (a number, or nil for all), oldest first.
local function collections_of(username, start, control)
	local collections = {};
	if control.mam ~= false then
		for i, collection in ipairs(mam_collections_of(username, start)) do
			collections[i] = collection;
		end
	end
	for _, fixture in ipairs(control.collections or {}) do
		local when = datetime.parse(fixture.start or "");
		if fixture.owner == username and when and (not start or when >= start) then
			collections[#collections + 1] = { with = fixture.with, start = when, messages = fixture.messages or {} };
		end
	end
	local generate = control.generate;
	if generate and generate.owner == username then
		local first = datetime.parse(generate.start or "") or 0;
		for c = 1, tonumber(generate.collections) or 0 do
			local when = first + c * 60;
			if not start or when >= start then
				-- Made page by page when retrieved: a large archive costs nothing to list.
				local count = tonumber(generate.messages) or 0;
				collections[#collections + 1] = { with = "peer" .. c .. "@" .. module.host, start = when, count = count,
					message_at = function (m)
						return { dir = (m % 2 == 0) and "to" or "from", secs = m,
							body = "archived message " .. m .. " of collection " .. c };
					end };
			end
		end
	end
	return collections;
end

local function handle_list(event)
	local origin, stanza = event.origin, event.stanza;
	local control = read_control();
	if control.mode == "silent" then
		return true;
	end
	if control.mode == "error" then
		origin.send(st.error_reply(stanza, "wait", "internal-server-error"));
		return true;
	end
	local list = stanza.tags[1];
	local start = list.attr.start and datetime.parse(list.attr.start);
	local collections = collections_of(origin.username, start, control);
	local index, max = page_request(list);
	local reply = st.reply(stanza):tag("list", { xmlns = xmlns_archive });
	local shown = 0;
	for i = index + 1, math.min(#collections, index + max) do
		local collection = collections[i];
		reply:tag("chat", { with = collection.with, start = datetime.datetime(collection.start) }):up();
		shown = shown + 1;
	end
	add_page_reply(reply, index, shown, tonumber(control.listCount) or #collections);
	origin.send(reply);
	return true;
end

local function handle_retrieve(event)
	local origin, stanza = event.origin, event.stanza;
	local retrieve = stanza.tags[1];
	local with = retrieve.attr.with;
	local start = retrieve.attr.start and datetime.parse(retrieve.attr.start);
	if not with or not start then
		origin.send(st.error_reply(stanza, "modify", "bad-request"));
		return true;
	end
	local control = read_control();
	for _, failing in ipairs(control.failRetrieve or {}) do
		if failing == with then
			origin.send(st.error_reply(stanza, "wait", "internal-server-error"));
			return true;
		end
	end
	local collection;
	for _, c in ipairs(collections_of(origin.username, start, control)) do
		if c.with == with and c.start == start then
			collection = c;
			break;
		end
	end
	if not collection then
		origin.send(st.error_reply(stanza, "cancel", "item-not-found"));
		return true;
	end
	local index, max = page_request(retrieve);
	local reply = st.reply(stanza):tag("chat", { xmlns = xmlns_archive, with = with, start = datetime.datetime(start) });
	local shown = 0;
	local count = collection.count or #collection.messages;
	for i = index + 1, math.min(count, index + max) do
		local message = collection.message_at and collection.message_at(i) or collection.messages[i];
		reply:tag(message.dir == "to" and "to" or "from", { secs = tostring(message.secs or 0), jid = message.jid })
			:tag("body"):text(message.body or ""):up():up();
		shown = shown + 1;
	end
	add_page_reply(reply, index, shown, count);
	origin.send(reply);
	return true;
end

-- The last preferences each account set, in memory: a get answers with them (an empty "pref" before any set).
local preferences = {};

local function handle_pref_set(event)
	local origin, stanza = event.origin, event.stanza;
	local pref = stanza.tags[1];
	if #pref.tags > 32 then
		origin.send(st.error_reply(stanza, "modify", "bad-request"));
		return true;
	end
	preferences[origin.username] = st.clone(pref);
	origin.send(st.reply(stanza));
	return true;
end

local function handle_pref_get(event)
	local origin, stanza = event.origin, event.stanza;
	local reply = st.reply(stanza);
	reply:add_child(preferences[origin.username] or st.stanza("pref", { xmlns = xmlns_archive }));
	origin.send(reply);
	return true;
end

for _, target in ipairs({ "self", "host" }) do
	module:hook("iq-get/" .. target .. "/" .. xmlns_archive .. ":list", handle_list);
	module:hook("iq-get/" .. target .. "/" .. xmlns_archive .. ":retrieve", handle_retrieve);
	module:hook("iq-set/" .. target .. "/" .. xmlns_archive .. ":pref", handle_pref_set);
	module:hook("iq-get/" .. target .. "/" .. xmlns_archive .. ":pref", handle_pref_get);
end
module:add_feature(xmlns_archive);
