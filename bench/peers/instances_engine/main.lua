-- The instances case written the way an engine in Lua does it: objects with a Step
-- function, instances as tables walked per object, a generic mask query
-- (place_meeting) through a grid of 64-pixel cells per object, and a motion pass over
-- every instance that moves it and files it again when its box changed.
-- The room, walls, probes and query are those of bench/InstancesBench.cpp.
-- Prints "peer <milliseconds per step>" (steps and motion pass, as the runner times).

local ROOM, WALL, PROBE, COUNT, CELL = 3200, 32, 8, 100000, 64

-- Sprites: a size, an origin and a collision box (inclusive pixels).
local sprites = {
    square32 = {width = 32, height = 32, xorigin = 0, yorigin = 0, left = 0, top = 0, right = 31, bottom = 31, frames = 1},
    square8 = {width = 8, height = 8, xorigin = 0, yorigin = 0, left = 0, top = 0, right = 7, bottom = 7, frames = 1},
}

local objects = {}       -- by name
local objectList = {}    -- in order
local instances = {}     -- every instance, in creation order
local nextId = 100001

local function defineObject(name, sprite, events)
    local object = {name = name, sprite = sprite, events = events or {}, instances = {}, grid = {}}
    objects[name] = object
    objectList[#objectList + 1] = object
    return object
end

local cells = ROOM / CELL

-- The instance's box at (x, y): the sprite's collision box scaled and moved by the origin.
local function boxAt(instance, x, y)
    local sprite = instance.mask or instance.sprite
    if not sprite then
        return nil
    end
    local sx, sy = instance.image_xscale, instance.image_yscale
    local left = x + (sprite.left - sprite.xorigin) * sx
    local right = x + (sprite.right + 1 - sprite.xorigin) * sx - 1
    local top = y + (sprite.top - sprite.yorigin) * sy
    local bottom = y + (sprite.bottom + 1 - sprite.yorigin) * sy - 1
    if left > right then left, right = right, left end
    if top > bottom then top, bottom = bottom, top end
    return math.floor(left + 0.5), math.floor(top + 0.5), math.floor(right + 0.5), math.floor(bottom + 0.5)
end

local function cellRange(left, top, right, bottom)
    local cx0 = math.max(0, math.floor(left / CELL))
    local cy0 = math.max(0, math.floor(top / CELL))
    local cx1 = math.min(cells - 1, math.floor(right / CELL))
    local cy1 = math.min(cells - 1, math.floor(bottom / CELL))
    return cx0, cy0, cx1, cy1
end

local function unfile(instance)
    local filed = instance.filed
    if not filed then
        return
    end
    local grid = instance.object.grid
    for i = 1, #filed do
        local cell = grid[filed[i]]
        for j = #cell, 1, -1 do
            if cell[j] == instance then
                table.remove(cell, j)
                break
            end
        end
    end
    instance.filed = false
end

local function file(instance)
    unfile(instance)
    local left, top, right, bottom = boxAt(instance, instance.x, instance.y)
    instance.bbox_left, instance.bbox_top, instance.bbox_right, instance.bbox_bottom = left, top, right, bottom
    if not left then
        return
    end
    local grid = instance.object.grid
    local filed = {}
    local cx0, cy0, cx1, cy1 = cellRange(left, top, right, bottom)
    for cy = cy0, cy1 do
        for cx = cx0, cx1 do
            local key = cy * cells + cx
            local cell = grid[key]
            if not cell then
                cell = {}
                grid[key] = cell
            end
            cell[#cell + 1] = instance
            filed[#filed + 1] = key
        end
    end
    instance.filed = filed
end

local function createInstance(object, x, y)
    local instance = {
        id = nextId, object = object, sprite = object.sprite, mask = nil,
        x = x, y = y, xprevious = x, yprevious = y, hspeed = 0, vspeed = 0,
        image_index = 0, image_speed = 1, image_xscale = 1, image_yscale = 1, visible = object.visible ~= false,
        bbox_left = 0, bbox_top = 0, bbox_right = 0, bbox_bottom = 0, filed = false,
    }
    nextId = nextId + 1
    instances[#instances + 1] = instance
    object.instances[#object.instances + 1] = instance
    file(instance)
    if object.events.create then
        object.events.create(instance)
    end
    return instance
end

-- place_meeting(x, y, object): is the caller's box at (x, y) over any instance of object?
-- The first overlap answers, so an instance filed in two cells may be looked at twice.
local function placeMeeting(self, x, y, object)
    local left, top, right, bottom = boxAt(self, x, y)
    if not left then
        return false
    end
    local grid = object.grid
    local cx0, cy0, cx1, cy1 = cellRange(left, top, right, bottom)
    for cy = cy0, cy1 do
        for cx = cx0, cx1 do
            local cell = grid[cy * cells + cx]
            if cell then
                for i = 1, #cell do
                    local other = cell[i]
                    if other ~= self and left <= other.bbox_right and other.bbox_left <= right and
                        top <= other.bbox_bottom and other.bbox_top <= bottom then
                        return true
                    end
                end
            end
        end
    end
    return false
end

local oWall = defineObject("oWall", sprites.square32)
local met = 0
local oProbe = defineObject("oProbe", sprites.square8, {
    step = function(self)
        if placeMeeting(self, self.x + 1, self.y, oWall) then
            met = met + 1
        end
    end,
})
oProbe.visible = false

-- Before the step: previous positions and animation.
local function prePass()
    for i = 1, #instances do
        local instance = instances[i]
        instance.xprevious, instance.yprevious = instance.x, instance.y
        local sprite = instance.sprite
        if sprite then
            local index = instance.image_index + instance.image_speed
            if index >= sprite.frames then
                index = index - sprite.frames
            end
            instance.image_index = index
        end
    end
end

local function stepEvents()
    for o = 1, #objectList do
        local object = objectList[o]
        local step = object.events.step
        if step then
            local list = object.instances
            for i = 1, #list do
                step(list[i])
            end
        end
    end
end

local function motionPass()
    for i = 1, #instances do
        local instance = instances[i]
        local hspeed, vspeed = instance.hspeed, instance.vspeed
        if hspeed ~= 0 or vspeed ~= 0 then
            instance.x = instance.x + hspeed
            instance.y = instance.y + vspeed
            file(instance)
        end
    end
end

function love.load(arg)
    local steps = tonumber(arg[1]) or 30
    for i = 0, ROOM / WALL - 1 do
        createInstance(oWall, i * WALL, 0)
        createInstance(oWall, i * WALL, ROOM - WALL)
        if i > 0 and i < ROOM / WALL - 1 then
            createInstance(oWall, 0, i * WALL)
            createInstance(oWall, ROOM - WALL, i * WALL)
        end
    end
    local across = 317
    for i = 0, COUNT - 1 do
        createInstance(oProbe, (i % across) * 10 + 4, math.floor(i / across) * 10 + 4)
    end
    local timer = love.timer.getTime
    local spent = 0
    for s = 1, 5 + steps do
        prePass()
        local began = timer()
        stepEvents()
        motionPass()
        if s > 5 then
            spent = spent + timer() - began
        end
    end
    if met == 0 then
        io.stderr:write("instances: no probe met a wall\n")
    end
    print(string.format("peer %.6g", spent * 1000 / steps))
    io.stdout:flush()
    love.event.quit(0)
end
