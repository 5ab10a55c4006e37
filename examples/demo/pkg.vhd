-------------------------------------------------------------------------------
-- pkg.vhd
-- Shared constants, types and helper functions of the "tiny accumulator"
-- example design.  Every other unit of the example uses this package.
-------------------------------------------------------------------------------

library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

PACKAGE pkg IS

  -- Datapath geometry -------------------------------------------------------
  constant DATA_WIDTH : natural := 8;
  constant ADDR_WIDTH : natural := 4;
  constant REG_COUNT  : natural := 2**ADDR_WIDTH;    -- sixteen registers
  constant ROM_DEPTH  : natural := 16;
  constant LAST_ADDR  : natural := 8#17#;            -- octal 17 is 15

  -- Clocking ----------------------------------------------------------------
  constant CLK_FREQ_HZ    : natural := 50_000_000;
  constant MS_PER_S       : natural := 1E3;
  constant TICKS_PER_MS   : natural := CLK_FREQ_HZ / MS_PER_S;
  constant CLK_PERIOD     : time    := 20 ns;
  constant WATCHDOG_LIMIT : natural := 16#F#E2;      -- 15 * 256 = 3840 cycles

  -- Handy numeric patterns --------------------------------------------------
  constant BYTE_MAX     : natural := 16#FF#;
  constant TEST_PATTERN : natural := 2#1010_1010#;   -- 170

  -- Analogue figures for test benches and reports ---------------------------
  constant GAIN        : real := 1.5;
  constant SETTLE_TIME : real := 2.5E-3;             -- seconds
  constant HALF_SCALE  : real := 16#F.8#;            -- 15.5 in base sixteen

  -- Build options -----------------------------------------------------------
  constant USE_PARITY : boolean := TRUE;
  constant VERBOSE    : boolean := false;

  -- Types -------------------------------------------------------------------
  subtype word_t   is std_logic_vector(DATA_WIDTH-1 downto 0);
  subtype addr_t   is std_logic_vector(ADDR_WIDTH-1 downto 0);
  subtype opcode_t is std_logic_vector(3 downto 0);

  type word_array_t is array (natural range <>) of word_t;

  type alu_op_t is (ALU_PASS, ALU_ADD, ALU_SUB, ALU_AND,
                    ALU_OR, ALU_XOR, ALU_SHL, ALU_SHR);

  type flags_t is record
    zero     : std_logic;
    carry    : std_logic;
    negative : std_logic;
    overflow : std_logic;
  end record flags_t;

  constant FLAGS_CLEAR : flags_t := (others => '0');

  -- A released bus, for test benches that share the data lines
  constant WORD_RELEASED : word_t := (others => 'Z');

  -- Instruction set: the upper nibble of a ROM word is the opcode, the
  -- lower nibble names a register or holds a small immediate value.
  constant OP_NOP : opcode_t := "0000";
  constant OP_ADD : opcode_t := "0001";              -- acc := acc + r
  constant OP_SUB : opcode_t := "0010";              -- acc := acc - r
  constant OP_AND : opcode_t := "0011";
  constant OP_OR  : opcode_t := "0100";
  constant OP_XOR : opcode_t := "0101";
  constant OP_SHL : opcode_t := "0110";              -- shift acc left
  constant OP_SHR : opcode_t := "0111";              -- shift acc right
  constant OP_LDA : opcode_t := "1000";              -- acc := r
  constant OP_STA : opcode_t := "1001";              -- r := acc
  constant OP_LDI : opcode_t := "1010";              -- acc := immediate
  constant OP_HLT : opcode_t := "1111";

  -- Bit masks written as bit-string literals
  constant MASK_ALT  : word_t := B"1010_1010";
  constant MASK_LOW  : word_t := X"0F";
  constant MASK_ALL  : word_t := x"ff";
  constant MODE_BITS : std_logic_vector(5 downto 0) := O"17";

  -- Text used in simulation messages
  constant PAD_CHAR : character := ' ';
  constant BANNER   : string := "tiny accumulator ""TA-8"" -- example run";

  function to_alu_op (opcode : opcode_t) return alu_op_t;
  function parity    (v : std_logic_vector) return std_logic;
  function hex_digit (nibble : std_logic_vector(3 downto 0)) return character;
  function to_hex    (v : std_logic_vector) return string;
  function pad_left  (s : string; width : positive) return string;

END PACKAGE pkg;


Package Body pkg Is

  -- Map an opcode onto the ALU operation that executes it.
  function to_alu_op (opcode : opcode_t) return alu_op_t is
  begin
    case opcode is
      when "0001" => return ALU_ADD;
      when "0010" => return ALU_SUB;
      when "0011" => return ALU_AND;
      when "0100" => return ALU_OR;
      when "0101" => return ALU_XOR;
      when "0110" => return ALU_SHL;
      when "0111" => return ALU_SHR;
      when others => return ALU_PASS;   -- LDA, LDI and the rest pass B
    end case;
  end function to_alu_op;

  -- Even parity over any vector, whatever its direction.
  function parity (v : std_logic_vector) return std_logic is
    variable p : std_logic := '0';
  begin
    for i in v'range loop
      p := p xor v(i);
    end loop;
    return p;
  end function parity;

  -- One hexadecimal digit; an unknown nibble prints as X.
  function hex_digit (nibble : std_logic_vector(3 downto 0)) return character is
    constant DIGITS : string(1 to 16) := "0123456789ABCDEF";
  begin
    if is_x(nibble) then
      -- qualified, so the reader sees a character and not a std_logic
      return character'('X');
    end if;
    return DIGITS(to_integer(unsigned(nibble)) + 1);
  end function hex_digit;

  -- A vector as hexadecimal text, padded on the left to whole digits.
  function to_hex (v : std_logic_vector) return string is
    constant DIGITS_NEEDED : natural := (v'length + 3) / 4;
    variable padded : std_logic_vector(4*DIGITS_NEEDED - 1 downto 0)
                    := (others => '0');
    variable result : string(1 to DIGITS_NEEDED);
  begin
    padded(v'length - 1 downto 0) := v;
    for i in result'range loop
      result(i) := hex_digit(padded(padded'high - 4*(i-1)
                                    downto padded'high - 4*(i-1) - 3));
    end loop;
    return result;
  end function to_hex;

  -- Right-align a text in a field of the given width.
  function pad_left (s : string; width : positive) return string is
    variable result : string(1 to width) := (others => PAD_CHAR);
  begin
    if s'length >= width then
      return s;
    end if;
    result(width - s'length + 1 to width) := s;
    return result;
  end function pad_left;

End Package Body pkg;
