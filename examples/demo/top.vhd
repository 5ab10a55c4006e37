-------------------------------------------------------------------------------
-- top.vhd
-- Top level of the tiny accumulator.  A program counter steps through the
-- ROM; each instruction reads one register, the ALU combines it with the
-- accumulator, and the result goes back to the accumulator or a register.
-------------------------------------------------------------------------------

library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

library work;
use work.pkg.all;

entity top is
  port (
    CLK        : in  std_logic;
    RST_N      : in  std_logic;                     -- active low
    acc_out    : out word_t;
    flags_out  : out std_logic_vector(3 downto 0);  -- Z, C, N, V
    parity_out : out std_logic;
    halted     : out std_logic
  );
end entity top;


architecture structure of top is

  component alu is
    port (
      a     : in  word_t;
      b     : in  word_t;
      op    : in  alu_op_t;
      cin   : in  std_logic;
      y     : out word_t;
      flags : out flags_t
    );
  end component alu;

  component regfile is
    port (
      Clk   : in  std_logic;
      we    : in  std_logic;
      waddr : in  addr_t;
      wdata : in  word_t;
      raddr : in  addr_t;
      rdata : out word_t
    );
  end component regfile;

  component rom is
    port (
      clk  : in  std_logic;
      en   : in  std_logic;
      addr : in  addr_t;
      data : out word_t
    );
  end component rom;

  -- Each instruction takes two clocks: fetch the word, then execute it.
  type state_t is (FETCH, EXECUTE, STOPPED);
  signal state    : state_t := FETCH;

  signal pc       : unsigned(ADDR_WIDTH-1 downto 0) := (others => '0');
  signal pc_addr  : addr_t;
  signal rom_en   : std_logic;
  signal instr    : word_t;
  signal opcode   : opcode_t;
  signal reg_sel  : addr_t;
  signal reg_val  : word_t;
  signal reg_we   : std_logic;
  signal operand  : word_t;
  signal acc      : word_t  := (others => '0');
  signal alu_op   : alu_op_t;
  signal alu_y    : word_t;
  signal alu_f    : flags_t;
  signal flags_r  : flags_t := FLAGS_CLEAR;
  signal halt_i   : std_logic := '0';
  signal watchdog : natural range 0 to WATCHDOG_LIMIT := 0;
  signal \Acc Parity\ : std_logic := '0';

begin

  -- Instruction decode ------------------------------------------------------
  pc_addr <= std_logic_vector(pc);
  rom_en  <= '1' when state = FETCH else '0';
  opcode  <= instr(7 downto 4);
  reg_sel <= instr(3 downto 0);
  alu_op  <= to_alu_op(opcode);
  operand <= "0000" & reg_sel when opcode = OP_LDI else reg_val;
  reg_we  <= '1' when state = EXECUTE and opcode = OP_STA else '0';

  -- The three blocks of the datapath ----------------------------------------
  u_rom : rom
    port map (
      clk  => CLK,
      en   => rom_en,
      addr => pc_addr,
      data => instr
    );

  u_regs : regfile
    port map (
      Clk   => CLK,
      we    => reg_we,
      waddr => reg_sel,
      wdata => acc,
      raddr => reg_sel,
      rdata => reg_val
    );

  u_alu : alu
    port map (
      a     => acc,
      b     => operand,
      op    => alu_op,
      cin   => '0',
      y     => alu_y,
      flags => alu_f
    );

  -- Sequencer ---------------------------------------------------------------
  control : process (CLK, RST_N)
  begin
    if RST_N = '0' then
      state    <= FETCH;
      pc       <= (others => '0');
      acc      <= (others => '0');
      flags_r  <= FLAGS_CLEAR;
      halt_i   <= '0';
      watchdog <= 0;
    elsif rising_edge(CLK) then
      case state is
        when FETCH =>
          state <= EXECUTE;
        when EXECUTE =>
          pc    <= pc + 1;
          state <= FETCH;
          if opcode = OP_HLT then
            halt_i <= '1';
            state  <= STOPPED;
          elsif opcode /= OP_NOP and opcode /= OP_STA then
            acc     <= alu_y;
            flags_r <= alu_f;
          end if;
        when STOPPED =>
          null;
      end case;

      -- A program that never halts is stopped by the watchdog.
      if state /= STOPPED then
        if watchdog = WATCHDOG_LIMIT then
          halt_i <= '1';
          state  <= STOPPED;
        else
          watchdog <= watchdog + 1;
        end if;
      end if;
    end if;
  end process control;

  -- Parity of the accumulator, sampled on the falling edge so that it is
  -- stable half a clock after the accumulator changes.
  gen_parity : if USE_PARITY generate
    parity_reg : process (CLK)
    begin
      if falling_edge(CLK) then
        \Acc Parity\ <= parity(acc);
      end if;
    end process parity_reg;
  end generate gen_parity;

  gen_no_parity : if not USE_PARITY generate
    \Acc Parity\ <= '0';
  end generate gen_no_parity;

  -- Outputs -----------------------------------------------------------------
  acc_out    <= acc;
  flags_out  <= flags_r.zero & flags_r.carry & flags_r.negative & flags_r.overflow;
  parity_out <= \Acc Parity\;
  halted     <= halt_i;

  -- synopsys translate_off
  -- Simulation only: check the package constants against each other, and
  -- announce the end of the program with the cycle count.
  assert to_integer(unsigned(MASK_ALT)) = TEST_PATTERN
    report "pkg: MASK_ALT and TEST_PATTERN disagree" severity error;
  assert to_integer(unsigned(MODE_BITS)) = LAST_ADDR
    report "pkg: MODE_BITS and LAST_ADDR disagree" severity error;
  assert (MASK_ALL and not MASK_LOW) = X"F0" and BYTE_MAX = 2**DATA_WIDTH - 1
    report "pkg: byte masks are inconsistent" severity error;
  assert to_hex(std_logic_vector'("0101")) = "5"
    report "pkg: to_hex self check failed" severity error;

  monitor : process (CLK)
    variable cycles   : natural := 0;
    variable reported : boolean := false;
  begin
    if rising_edge(CLK) then
      cycles := cycles + 1;
      if halt_i = '1' and not reported then
        report BANNER & ": halted after " & integer'image(cycles)
             & " cycles with acc = " & to_hex(acc);
        reported := true;
      end if;
    end if;
  end process monitor;
  -- synopsys translate_on

end architecture structure;
