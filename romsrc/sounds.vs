// Sounds: the prototype of sound frames, the short clicks that views play as the pen writes, the song
// of click numbers that walks through them, and the two pen clicks whose playing the pen's sound
// preference decides. Every sound here is a few milliseconds of 16-bit samples at 22,026.43 Hz (the
// rate a frame without `samplingRate` plays at), made at build time by tools/sounds/clicks.py.

// The slots of a sound frame with the values that a frame leaves unset takes.
protosoundframe := {sndFrameType: 'simpleSound, samples: nil, compressionType: 0, start: 0, loops: 0,
                    volume: nil, callback: nil};

clicks := [{_proto: @protosoundframe, samples: @product("sounds/click-1.samples", 'samples), compressionType: 6,
            dataType: 16},
           {_proto: @protosoundframe, samples: @product("sounds/click-2.samples", 'samples), compressionType: 6,
            dataType: 16},
           {_proto: @protosoundframe, samples: @product("sounds/click-3.samples", 'samples), compressionType: 6,
            dataType: 16},
           {_proto: @protosoundframe, samples: @product("sounds/click-4.samples", 'samples), compressionType: 6,
            dataType: 16}];

// Indexes into `clicks`, played one after another.
_clicksong := [0, 1, 2, 1, 3, 1];

// The pen touching down and lifting.
pendownclick := {_proto: @protosoundframe, samples: @product("sounds/pen-down.samples", 'samples),
                 compressionType: 6, dataType: 16};
penupclick := {_proto: @protosoundframe, samples: @product("sounds/pen-up.samples", 'samples),
               compressionType: 6, dataType: 16};
