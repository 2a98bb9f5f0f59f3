-- The bytecode benchmark's cases (bench/BytecodeGame.h) as a LÖVE user writes them:
-- objects as tables with a step method, called in a loop every update. Arguments:
-- case (movers, events, mixed), count, warm-up frames, measured frames. Prints
-- "peer <microseconds> <sum of x>" after the measured frames and quits.
--
-- love.run is LÖVE's default loop without its love.timer.sleep(0.001) a frame: the
-- runner's benchmark game does not sleep either, so both sides time only their frames.
local W, H = 960, 540

local kind, count, warm, frames
local instances = {}
local clock = {frame = 0, start = 0, count = 0}

local Mover = {}
Mover.__index = Mover

function Mover.new(x, y)
    return setmetatable({x = x, y = y, vx = x % 7 - 2.75, vy = y % 5 - 1.75}, Mover)
end

function Mover:step()
    self.x = self.x + self.vx
    self.y = self.y + self.vy
    if self.x < 0 or self.x > W then
        self.vx = -self.vx
    end
    if self.y < 0 or self.y > H then
        self.vy = -self.vy
    end
end

local Idle = {}
Idle.__index = Idle

function Idle.new(x, y)
    return setmetatable({x = x, y = y}, Idle)
end

function Idle:step()
end

-- The mixed case: walls on the room's border, 32 x 32 cells; mixers are 8 x 8.
local walls = {}
local columns, rows = math.floor(W / 32), math.floor(H / 32)

local function isWallCell(column, row)
    return column == 0 or row == 0 or column == columns - 1 or row == rows - 1
end

local function placeMeeting(x, y)
    for row = math.floor(y / 32), math.floor((y + 7) / 32) do
        for column = math.floor(x / 32), math.floor((x + 7) / 32) do
            if walls[row * columns + column] then
                return true
            end
        end
    end
    return false
end

local function weight(a, b)
    return a + b
end

local Mixer = {}
Mixer.__index = Mixer

function Mixer.new(x, y)
    local self = setmetatable({x = x, y = y, hist = {0, 0, 0, 0}, slot = 0, label = ""}, Mixer)
    self.vx = x % 5 - 2
    if self.vx == 0 then self.vx = 3 end
    self.vy = y % 5 - 2
    if self.vy == 0 then self.vy = 3 end
    return self
end

function Mixer:step()
    local total = 0
    local i = 0
    while i < 4 do
        total = total + weight(self.hist[i + 1], i)
        i = i + 1
    end
    self.hist[self.slot + 1] = total % 97
    self.slot = (self.slot + 1) % 4
    self.label = "m" .. self.slot
    if placeMeeting(self.x + self.vx, self.y) then
        self.vx = -self.vx
    end
    if placeMeeting(self.x, self.y + self.vy) then
        self.vy = -self.vy
    end
    Mover.step(self)
end

function love.load(args)
    kind, count, warm, frames = args[1], tonumber(args[2]), tonumber(args[3]), tonumber(args[4])
    if kind == "mixed" then
        for row = 0, rows - 1 do
            for column = 0, columns - 1 do
                if isWallCell(column, row) then
                    walls[row * columns + column] = true
                end
            end
        end
        for i = 0, count - 1 do
            instances[#instances + 1] = Mixer.new(40 + (i * 37) % 872, 40 + (i * 91) % 452)
        end
    else
        local make = kind == "events" and Idle.new or Mover.new
        for i = 0, count - 1 do
            instances[#instances + 1] = make((i * 37) % W, (i * 91) % H)
        end
    end
end

function love.update()
    clock.frame = clock.frame + 1
    if clock.frame == warm then
        clock.start = love.timer.getTime()
    end
    if clock.frame == warm + frames then
        local sum = 0
        for _, instance in ipairs(instances) do
            sum = sum + instance.x
        end
        local us = math.floor((love.timer.getTime() - clock.start) * 1e6 + 0.5)
        print(string.format("peer %d %.2f", us, sum))
        love.event.quit()
        return
    end
    if kind == "mixed" then
        clock.count = 0
        for _, instance in ipairs(instances) do
            clock.count = clock.count + instance.slot
        end
    end
    for i = 1, #instances do
        local instance = instances[i]
        instance:step()
    end
end

function love.run()
    love.load(love.arg.parseGameArguments(arg), arg)
    love.timer.step()
    local dt = 0
    return function()
        love.event.pump()
        for name, a, b, c, d, e, f in love.event.poll() do
            if name == "quit" then
                if not love.quit or not love.quit() then
                    return a or 0
                end
            end
            love.handlers[name](a, b, c, d, e, f)
        end
        dt = love.timer.step()
        love.update(dt)
        if love.graphics.isActive() then
            love.graphics.origin()
            love.graphics.clear(love.graphics.getBackgroundColor())
            love.graphics.present()
        end
    end
end
