-- Wireshark dissector for tovrel's event manager bus captures (evmspy --write): link type 147,
-- LINKTYPE_USER0, one bus message per packet exactly as the bus delivered it.
--
--   wireshark -X lua_script:tovrel-evm.lua capture.pcapng
--   tshark -X lua_script:tovrel-evm.lua -r capture.pcapng -Y 'evm.vr.result == 76247'
--
-- A message is the event manager's 12-byte header (event identifier, priority, size of what
-- follows); a framework message (event identifier 100000 to 130999) then has its destination and
-- source (group.peer), the cookie (tag, sequence), the payload identifier, the payload and the
-- magic word 0xCAFED00D as its last four bytes. The payloads of the seventeen kinds of the
-- interaction manager's interface are decoded with named fields. A message that is cut short,
-- whose lengths disagree, that lacks its magic word or whose payload is shorter than its kind
-- reads is marked malformed (evm.malformed, with the reason, and an expert item); no field is
-- ever taken from outside the message's payload.

local evm = Proto("evm", "tovrel event manager message")

local F = {}

local vr_controls = { [77247] = "request", [77248] = "release" }
local vr_results = { [76247] = "granted" }
local app_controls = { [15200] = "Invalid", [15201] = "StartApp", [15202] = "ExitApp" }
local app_control_reasons = {
    [16200] = "Invalid", [16201] = "BasedOnBus", [16202] = "PrimaryStereo", [16203] = "UNNAS",
    [16204] = "AUX", [16205] = "MHK", [16206] = "SourceToggle", [16207] = "VCA",
    [16208] = "Menu", [16209] = "StealFocus",
}
local bt_connection_types = { [0] = "Invalid", [214] = "Recent", [215] = "Specific" }

-- Header and addressing block.
F.length = ProtoField.uint32("evm.length", "Message length", base.DEC)
F.event_id = ProtoField.uint32("evm.event_id", "Event identifier", base.DEC)
F.event_class = ProtoField.uint32("evm.event_class", "Event class", base.DEC)
F.priority = ProtoField.uint32("evm.priority", "Priority", base.DEC)
F.size = ProtoField.uint32("evm.size", "Header size (bytes after the header)", base.DEC)
F.dst = ProtoField.uint32("evm.dst", "Destination", base.HEX)
F.dst_group = ProtoField.uint16("evm.dst.group", "Destination group", base.DEC)
F.dst_peer = ProtoField.uint16("evm.dst.peer", "Destination peer", base.DEC)
F.src = ProtoField.uint32("evm.src", "Source", base.HEX)
F.src_group = ProtoField.uint16("evm.src.group", "Source group", base.DEC)
F.src_peer = ProtoField.uint16("evm.src.peer", "Source peer", base.DEC)
F.cookie_tag = ProtoField.uint32("evm.cookie.tag", "Cookie tag", base.DEC)
F.cookie_sequence = ProtoField.uint32("evm.cookie.sequence", "Cookie sequence", base.HEX)
F.payload_id = ProtoField.uint32("evm.payload_id", "Payload identifier", base.HEX)
F.kind = ProtoField.string("evm.kind", "Kind")
F.payload = ProtoField.bytes("evm.payload", "Payload")
F.data = ProtoField.bytes("evm.data", "Data")
F.magic = ProtoField.uint32("evm.magic", "Magic word", base.HEX)
F.malformed = ProtoField.string("evm.malformed", "Malformed")

-- VR resource messages.
F.vr_control = ProtoField.uint32("evm.vr.control", "vrResourceControl", base.DEC, vr_controls)
F.vr_result = ProtoField.uint32("evm.vr.result", "vrResourceResult", base.DEC, vr_results)
F.vr_activity = ProtoField.uint16("evm.vr.activity", "activity", base.DEC)
F.vr_reserved = ProtoField.bytes("evm.vr.reserved", "reserved")
F.vr_session_active = ProtoField.uint8("evm.vr.session_active", "isVrSessionActive", base.DEC)
F.ptt_control_type = ProtoField.int32("evm.ptt.control_type", "pttControlType", base.DEC)
F.ptt_key_press_type = ProtoField.int32("evm.ptt.key_press_type", "pttOverrideKeyPressType", base.DEC)
-- Device and phone-application messages.
F.bt_connection_type = ProtoField.int32("evm.bt.connection_type", "connectionType", base.DEC, bt_connection_types)
F.bt_reserved = ProtoField.bytes("evm.bt.reserved", "reserved")
F.bt_address = ProtoField.uint64("evm.bt.address", "bluetoothAddress", base.HEX)
F.phone_device_id = ProtoField.int32("evm.phone.device_id", "deviceId", base.DEC)
F.media_device_id = ProtoField.int32("evm.media.device_id", "deviceId", base.DEC)
F.app_control = ProtoField.int32("evm.app.control", "appControl", base.DEC, app_controls)
F.app_id = ProtoField.int32("evm.app.id", "appId", base.DEC)
F.app_control_reason = ProtoField.int32("evm.app.control_reason", "appControlReason", base.DEC, app_control_reasons)
F.app_menu_command = ProtoField.int32("evm.app.menu_command", "appsMenuCommand", base.DEC)
F.app_notifications = ProtoField.uint8("evm.app.activate_notifications", "activateNotifications", base.DEC)
F.app_grammar_id = ProtoField.int32("evm.app.grammar_id", "grammarId", base.DEC)
F.app_command_id = ProtoField.int32("evm.app.command_id", "commandId", base.DEC)
F.app_command_size = ProtoField.uint32("evm.app.command_size", "commandStringSize", base.DEC)
F.app_command = ProtoField.string("evm.app.command", "commandString")
F.pi_result_type = ProtoField.int32("evm.pi.result_type", "resultType", base.DEC)
-- The perform-interaction request.
F.pi_app_id = ProtoField.int32("evm.pi.app_id", "appId", base.DEC)
F.pi_initial_prompt_size = ProtoField.uint32("evm.pi.initial_prompt_size", "initialPromptSize", base.DEC)
F.pi_help_prompt_size = ProtoField.uint32("evm.pi.help_prompt_size", "helpPromptSize", base.DEC)
F.pi_timeout_prompt_size = ProtoField.uint32("evm.pi.timeout_prompt_size", "timeoutPromptSize", base.DEC)
F.pi_grammar_count = ProtoField.uint32("evm.pi.grammar_count", "grammarIdCount", base.DEC)
F.pi_initial_prompt = ProtoField.string("evm.pi.initial_prompt", "initialPrompt")
F.pi_help_prompt = ProtoField.string("evm.pi.help_prompt", "helpPrompt")
F.pi_timeout_prompt = ProtoField.string("evm.pi.timeout_prompt", "timeoutPrompt")
F.pi_grammar_id = ProtoField.uint32("evm.pi.grammar_id", "grammarId", base.DEC)
F.pi_activity = ProtoField.uint16("evm.pi.activity", "activityId", base.DEC)
F.pi_timeout = ProtoField.uint32("evm.pi.timeout", "timeout", base.DEC)
F.pi_display_text_size = ProtoField.uint32("evm.pi.display_text_size", "initialDisplayTextSize", base.DEC)
F.pi_display_text = ProtoField.string("evm.pi.display_text", "initialDisplayText")
F.pi_help_items = ProtoField.uint32("evm.pi.help_items", "helpItemCount", base.DEC)
F.pi_help_item = ProtoField.none("evm.pi.help_item", "Help item")
F.pi_help_item_name_size = ProtoField.uint32("evm.pi.help_item.name_size", "nameSize", base.DEC)
F.pi_help_item_name = ProtoField.string("evm.pi.help_item.name", "name")
F.pi_help_item_id = ProtoField.uint32("evm.pi.help_item.id", "id", base.DEC)
F.pi_help_item_image_type = ProtoField.int32("evm.pi.help_item.image_type", "imageType", base.DEC)
F.pi_help_item_image_name_size = ProtoField.uint32("evm.pi.help_item.image_name_size", "imageNameSize", base.DEC)
F.pi_help_item_image_name = ProtoField.string("evm.pi.help_item.image_name", "imageName")

local fields = {}
for _, f in pairs(F) do fields[#fields + 1] = f end
evm.fields = fields

local E = {
    malformed = ProtoExpert.new("evm.malformed.expert", "Malformed message",
                                expert.group.MALFORMED, expert.severity.ERROR),
    magic = ProtoExpert.new("evm.magic.missing", "No magic word 0xCAFED00D at the message's end",
                            expert.group.MALFORMED, expert.severity.WARN),
    lengths = ProtoExpert.new("evm.length.mismatch", "The header's size and the message's length disagree",
                              expert.group.MALFORMED, expert.severity.WARN),
}
evm.experts = { E.malformed, E.magic, E.lengths }

local MAGIC = 0xCAFED00D
local HEADER = 12
local PAYLOAD = 32
local MIN_FRAMEWORK = 36
local POPUP_EVENT_ID = 166001

local function is_framework(event_id) return event_id >= 100000 and event_id <= 130999 end

local function address_text(value)
    return string.format("%d.%d", math.floor(value / 65536), value % 65536)
end

-- The payload, read field by field: each take() gives the range of the next bytes or, once they
-- run out, nothing and the reason.
local Cursor = {}
Cursor.__index = Cursor

local function cursor(tvb, first, size, class)
    return setmetatable({ tvb = tvb, first = first, size = size, at = 0, class = class }, Cursor)
end

function Cursor:take(length, name)
    if self.problem then return nil end
    if length > self.size - self.at then
        if self.fixed then
            self.problem = string.format("%s reads %d payload byte%s, the message holds %d",
                self.class, self.fixed, self.fixed == 1 and "" or "s", self.size)
        else
            self.problem = string.format(
                "%s: the payload ends inside %s (the field ends at payload byte %.0f, the message holds %d)",
                self.class, name, self.at + length, self.size)
        end
        return nil
    end
    local range = self.tvb(self.first + self.at, length)
    self.at = self.at + length
    return range
end

-- A text of size bytes: its characters before the terminating null character.
local function text_of(range, size)
    local characters = math.floor(size / 2) - 1
    if characters <= 0 then return "" end
    return range(0, 2 * characters):le_ustring()
end

local function add_text(tree, f, c, size, name, to_zero)
    local range = c:take(size, name)
    if not range then return nil end
    local text = text_of(range, size)
    if to_zero then
        local zero = text:find("\0", 1, true)
        if zero then text = text:sub(1, zero - 1) end
    end
    tree:add(f, range, text)
    return text
end

-- The reader of a little-endian number field width bytes wide, signed or not: it adds the
-- field f and returns its value, or nil when the payload ends before it (take marks the cut).
local function number_reader(width, signed)
    return function(tree, f, c, name)
        local range = c:take(width, name)
        if not range then return nil end
        tree:add_le(f, range)
        if signed then return range:le_int() end
        return range:le_uint()
    end
end

local add_u8 = number_reader(1)
local add_u16 = number_reader(2)
local add_u32 = number_reader(4)
local add_i32 = number_reader(4, true)

-- Each kind: its class, the payload bytes it reads (nil: variable) and its decoder, which
-- returns the summary for the Info column.
local kinds = {}

local function fixed(id, class, reads, decode)
    kinds[id] = { class = class, reads = reads, decode = decode }
end

local function vr_pair(control_field, label, values)
    return function(tree, c)
        local value = add_u32(tree, control_field, c, label)
        local activity = add_u16(tree, F.vr_activity, c, "activity")
        -- The two reserved bytes are read by nobody; a message may end without them.
        if c.size - c.at >= 2 then tree:add(F.vr_reserved, c:take(2, "reserved")) end
        -- The accessors' text forms print the 32-bit word as a signed number.
        if value >= 0x80000000 then value = value - 0x100000000 end
        return string.format("%s: %s: %d, activity: %d", label == "vrResourceControl" and
            "VrResourceControl" or "VrResourceResult", label, value, activity)
    end
end

fixed(0x7007100, "VrResourceControlMessageAccessor", 6, vr_pair(F.vr_control, "vrResourceControl"))
fixed(0x7007000, "VrResourceResultMessageAccessor", 6, vr_pair(F.vr_result, "vrResourceResult"))
fixed(0x7006f00, "VrResourceRevokedMessageAccessor", 0, function()
    return "VrResourceRevokedMessageAccessor::toString" end)
fixed(0x7007a00, "VRSessionStatusMessageAccessor", 1, function(tree, c)
    return string.format("VRSessionStatus: isVrSessionActive: %d",
        add_u8(tree, F.vr_session_active, c, "isVrSessionActive")) end)
fixed(0x7006a00, "PTTOverrideMessageAccessor", 8, function(tree, c)
    local control = add_i32(tree, F.ptt_control_type, c, "pttControlType")
    local key = add_i32(tree, F.ptt_key_press_type, c, "pttOverrideKeyPressType")
    return string.format("PTTOverride: pttControlType: %d, pttOverrideKeyPressType: %d", control, key)
end)
fixed(0x7004c00, "ConnectBluetoothDeviceMessageAccessor", 16, function(tree, c)
    local kind = add_i32(tree, F.bt_connection_type, c, "connectionType")
    tree:add(F.bt_reserved, c:take(4, "reserved"))
    local range = c:take(8, "bluetoothAddress")
    tree:add_le(F.bt_address, range)
    return string.format("ConnectBluetoothDeviceMessageAccessor: connectionType: %s, bluetoothAddress: 0x%s",
        bt_connection_types[kind] or "?", range:le_uint64():tohex():gsub("^0+(.)", "%1"))
end)
fixed(0x7004d00, "PairPhoneMessageAccessor", 0, function() return "PairPhoneMessageAccessor." end)
fixed(0x7007400, "PhoneDeviceReadyMessageAccessor", 4, function(tree, c)
    return string.format("PhoneDeviceReady: deviceId: %d", add_i32(tree, F.phone_device_id, c, "deviceId")) end)
fixed(0x7007600, "MediaDeviceReadyMessageAccessor", 4, function(tree, c)
    return string.format("MediaDeviceReady: deviceId: %d", add_i32(tree, F.media_device_id, c, "deviceId")) end)
fixed(0x7006700, "BrevixAppsMenuMessageAccessor", 4, function(tree, c)
    return string.format("BrevixAppsMenu: appsMenuCommand: %d",
        add_i32(tree, F.app_menu_command, c, "appsMenuCommand")) end)
fixed(0x7006800, "BrevixNotificationMessageAccessor", 1, function(tree, c)
    return string.format("BrevixNotification: activateNotifications: %d",
        add_u8(tree, F.app_notifications, c, "activateNotifications")) end)
fixed(0x7006500, "BrevixPerformInteractionResultMessageAccessor", 4, function(tree, c)
    return string.format("BrevixPerformInteractionResult: resultType: %d",
        add_i32(tree, F.pi_result_type, c, "resultType")) end)
fixed(0x7006400, "BrevixCancelPerformInteractionMessageAccessor", 0, function()
    return "BrevixCancelPerformInteractionMessageAccessor::toString" end)
fixed(0x7006600, "BrevixAppControlMessageAccessor", 12, function(tree, c)
    local control = add_i32(tree, F.app_control, c, "appControl")
    local app = add_i32(tree, F.app_id, c, "appId")
    local reason = add_i32(tree, F.app_control_reason, c, "appControlReason")
    return string.format("BrevixAppControl: appControl: %s, appId: %d, appControlReason=%s",
        app_controls[control] or "error!", app, app_control_reasons[reason] or "error!")
end)

kinds[0x7006900] = { class = "BrevixCommandMessageAccessor", decode = function(tree, c)
    c.fixed = 12
    local grammar = add_i32(tree, F.app_grammar_id, c, "grammarId")
    local command = add_i32(tree, F.app_command_id, c, "commandId")
    local size = add_u32(tree, F.app_command_size, c, "commandStringSize")
    c.fixed = nil
    if not size then return nil end
    if size > c.size - c.at then
        c.problem = string.format(
            "BrevixCommandMessageAccessor reads %.0f payload bytes (12 and a command text of %d bytes), the message holds %d",
            12 + size, size, c.size)
        return nil
    end
    local text = add_text(tree, F.app_command, c, size, "commandString", false)
    return string.format("BrevixCommand: grammarId: %d, commandId: %d, commandString: %s",
        grammar, command, text)
end }

kinds[0x7006300] = { class = "BrevixPerformInteractionMessageAccessor", decode = function(tree, c)
    local words = c:take(20, "the five size words")
    if not words then return nil end
    tree:add_le(F.pi_app_id, words(0, 4))
    tree:add_le(F.pi_initial_prompt_size, words(4, 4))
    tree:add_le(F.pi_help_prompt_size, words(8, 4))
    tree:add_le(F.pi_timeout_prompt_size, words(12, 4))
    tree:add_le(F.pi_grammar_count, words(16, 4))
    local app = words(0, 4):le_int()
    local s1 = words(4, 4):le_uint()
    local s2 = words(8, 4):le_uint()
    local s3 = words(12, 4):le_uint()
    local n = words(16, 4):le_uint()
    local initial = add_text(tree, F.pi_initial_prompt, c, s1, "initialPrompt", true)
    local help = add_text(tree, F.pi_help_prompt, c, s2, "helpPrompt", true)
    local timeout_prompt = add_text(tree, F.pi_timeout_prompt, c, s3, "timeoutPrompt", true)
    if not timeout_prompt then return nil end
    if 4 * n > c.size - c.at then c:take(4 * n, "grammarIds") return nil end
    local grammars = {}
    for i = 1, n do grammars[i] = add_u32(tree, F.pi_grammar_id, c, "grammarIds") end
    local activity = add_u16(tree, F.pi_activity, c, "activityId")
    local timeout = add_u32(tree, F.pi_timeout, c, "timeout")
    local d = add_u32(tree, F.pi_display_text_size, c, "initialDisplayTextSize")
    if not d then return nil end
    local display = add_text(tree, F.pi_display_text, c, d, "initialDisplayText", true)
    local count = add_u32(tree, F.pi_help_items, c, "helpItemCount")
    if not count then return nil end
    local names = {}
    for item = 1, count do
        if c.problem then break end
        local prefix = string.format("help item %d's ", item)
        local first = c.at
        local sub = tree:add(F.pi_help_item, c.tvb(c.first + c.at, 0))
        local name_size = add_u32(sub, F.pi_help_item_name_size, c, prefix .. "nameSize")
        if not name_size then break end
        local name = add_text(sub, F.pi_help_item_name, c, name_size, prefix .. "name", false)
        add_u32(sub, F.pi_help_item_id, c, prefix .. "id")
        add_i32(sub, F.pi_help_item_image_type, c, prefix .. "imageType")
        local image_size = add_u32(sub, F.pi_help_item_image_name_size, c, prefix .. "imageNameSize")
        if not image_size then break end
        add_text(sub, F.pi_help_item_image_name, c, image_size, prefix .. "imageName", false)
        sub:set_len(c.at - first)
        if name then names[#names + 1] = name end
    end
    if c.problem then return nil end
    return string.format("BrevixPerformInteractionMA: appId: %d, iniDisplTxt:'%s',iniPrmpt:'%s',hlpPrmpt:'%s',timeoutPrmpt:'%s',grammarIds:'[%s]',activityId:%d,timeout:%d,helpItems:%d:'[%s]'",
        app, display, initial, help, timeout_prompt, table.concat(grammars, ", "), activity,
        timeout, #names, table.concat(names, ", "))
end }

local function mark_malformed(tree, item, reason, reasons)
    reasons[#reasons + 1] = reason
    tree:add(F.malformed, reason):set_generated()
    item:add_proto_expert_info(E.malformed, reason)
end

function evm.dissector(tvb, pinfo, root)
    pinfo.cols.protocol = "EVM"
    local length = tvb:len()
    local tree = root:add(evm, tvb(), "tovrel event manager message")
    tree:add(F.length, length):set_generated()
    local reasons = {}
    if length < tvb:reported_len() then
        -- Cut when it was recorded: the header and the addressing block as far as they were
        -- kept; its end, and with it the magic word and the payload's end, is not there.
        local reason = string.format("truncated: %d of its %d bytes captured", length,
            tvb:reported_len())
        mark_malformed(tree, tree, reason, reasons)
        local offsets = { { F.event_id, 0 }, { F.priority, 4 }, { F.size, 8 }, { F.dst, 12 },
            { F.src, 16 }, { F.cookie_tag, 20 }, { F.cookie_sequence, 24 }, { F.payload_id, 28 } }
        for _, at in ipairs(offsets) do
            if at[2] + 4 <= length then tree:add_le(at[1], tvb(at[2], 4)) end
        end
        pinfo.cols.info = "malformed: " .. reason
        return length
    end
    if length < HEADER then
        mark_malformed(tree, tree, "shorter than its 12-byte header", reasons)
        pinfo.cols.info = "malformed: " .. reasons[#reasons]
        return length
    end
    local event_id = tvb(0, 4):le_uint()
    tree:add_le(F.event_id, tvb(0, 4))
    tree:add(F.event_class, math.floor(event_id / 1000)):set_generated()
    tree:add_le(F.priority, tvb(4, 4))
    local size = tvb(8, 4):le_uint()
    local size_item = tree:add_le(F.size, tvb(8, 4))
    if size + HEADER ~= length then
        size_item:add_proto_expert_info(E.lengths)
        mark_malformed(tree, size_item, string.format("its header gives %.0f bytes, the message has %d",
            size + HEADER, length), reasons)
    end

    local summary
    if not is_framework(event_id) then
        if length > HEADER then tree:add(F.data, tvb(HEADER, length - HEADER)) end
        if event_id == POPUP_EVENT_ID then
            tree:add(F.kind, "VrPopupClosedMessageAccessor"):set_generated()
            summary = "VrPopupClosedMessageAccessor::toString"
        else
            summary = string.format("event %d, %d bytes of data", event_id, length - HEADER)
        end
    elseif length < MIN_FRAMEWORK then
        -- What lies before its last four bytes, which would hold the magic word.
        mark_malformed(tree, tree, "too short for a framework message (at least 36 bytes)", reasons)
        if length >= 20 then
            tree:add_le(F.magic, tvb(length - 4, 4))
        end
    else
        local dst = tvb(12, 4):le_uint()
        local src = tvb(16, 4):le_uint()
        local dst_item = tree:add_le(F.dst, tvb(12, 4))
        dst_item:append_text(" (" .. address_text(dst) .. ")")
        dst_item:add_le(F.dst_peer, tvb(12, 2))
        dst_item:add_le(F.dst_group, tvb(14, 2))
        local src_item = tree:add_le(F.src, tvb(16, 4))
        src_item:append_text(" (" .. address_text(src) .. ")")
        src_item:add_le(F.src_peer, tvb(16, 2))
        src_item:add_le(F.src_group, tvb(18, 2))
        pinfo.cols.src = address_text(src)
        pinfo.cols.dst = address_text(dst)
        tree:add_le(F.cookie_tag, tvb(20, 4))
        tree:add_le(F.cookie_sequence, tvb(24, 4))
        local payload_id = tvb(28, 4):le_uint()
        tree:add_le(F.payload_id, tvb(28, 4))
        local payload_size = length - MIN_FRAMEWORK
        local magic_item = tree:add_le(F.magic, tvb(length - 4, 4))
        local has_magic = tvb(length - 4, 4):le_uint() == MAGIC
        if not has_magic then
            magic_item:add_proto_expert_info(E.magic)
            mark_malformed(tree, magic_item, "no magic word 0xCAFED00D at its end", reasons)
        end
        local kind = kinds[payload_id]
        local payload_tree = tree
        if payload_size > 0 then
            payload_tree = tree:add(F.payload, tvb(PAYLOAD, payload_size))
        end
        if kind then
            tree:add(F.kind, kind.class):set_generated()
        end
        -- The framework takes no message without its magic word: its payload stays raw bytes.
        if kind and has_magic then
            local c = cursor(tvb, PAYLOAD, payload_size, kind.class)
            c.fixed = kind.reads
            if kind.reads and payload_size < kind.reads then
                c:take(kind.reads, kind.class)
            else
                if kind.reads then c.fixed = nil end
                summary = kind.decode(payload_tree, c)
            end
            if c.problem then
                mark_malformed(tree, tree, c.problem, reasons)
                summary = nil
            end
        elseif not kind then
            summary = string.format("unknown payload identifier 0x%x", payload_id)
        end
    end
    if #reasons > 0 then
        pinfo.cols.info = "malformed: " .. table.concat(reasons, "; ")
    else
        pinfo.cols.info = summary or ""
    end
    return length
end

DissectorTable.get("wtap_encap"):add(wtap_encaps and wtap_encaps.USER0 or wtap.USER0, evm)
