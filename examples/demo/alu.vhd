-------------------------------------------------------------------------------
-- alu.vhd
-- Combinational arithmetic and logic unit of the tiny accumulator.
-- Operand A is the accumulator, operand B comes from the register file
-- or is an immediate value; the result carries four status flags.
-------------------------------------------------------------------------------

library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

library work;
use work.pkg.all;

ENTITY alu IS
  port (
    a     : in  word_t;
    b     : in  word_t;
    op    : in  alu_op_t;
    cin   : in  std_logic;                 -- carry into ADD and the shifts
    y     : out word_t;
    flags : out flags_t
  );
END ENTITY alu;


ARCHITECTURE rtl OF alu IS

  -- The signs of A, B and the result, gathered for the overflow test.
  subtype sign_bits_t is std_logic_vector(2 downto 0);

BEGIN

  compute : PROCESS (a, b, op, cin)
    -- One extra bit on the left catches the carry or the borrow.
    variable ua, ub : unsigned(DATA_WIDTH downto 0);
    variable res    : unsigned(DATA_WIDTH downto 0);
    variable f      : flags_t;
  BEGIN
    ua := '0' & unsigned(a);
    ub := '0' & unsigned(b);

    CASE op IS
      WHEN ALU_PASS =>
        res := ub;
      WHEN ALU_ADD =>
        if cin = '1' then
          res := ua + ub + 1;
        else
          res := ua + ub;
        end if;
      WHEN ALU_SUB =>
        res := ua - ub;                    -- the top bit is set on a borrow
      WHEN ALU_AND =>
        res := ua and ub;
      WHEN ALU_OR =>
        res := ua or ub;
      WHEN ALU_XOR =>
        res := ua xor ub;
      WHEN ALU_SHL =>
        -- the old bit 7 moves into the carry, cin fills bit 0
        res := ua(DATA_WIDTH-1 downto 0) & cin;
      WHEN ALU_SHR =>
        -- bit 0 moves into the carry, cin fills bit 7
        res := ua(0) & cin & ua(DATA_WIDTH-1 downto 1);
    END CASE;

    f.carry    := res(DATA_WIDTH);
    f.negative := res(DATA_WIDTH-1);
    if res(DATA_WIDTH-1 downto 0) = 0 then
      f.zero := '1';
    else
      f.zero := '0';
    end if;

    -- Signed overflow: for ADD the operands agree in sign and the result
    -- does not; for SUB they differ and the result follows B.  The
    -- qualified expression gives the concatenation a subtype for the case.
    f.overflow := '0';
    case sign_bits_t'(a(DATA_WIDTH-1) & b(DATA_WIDTH-1) & res(DATA_WIDTH-1)) is
      when "001" | "110" =>
        if op = ALU_ADD then
          f.overflow := '1';
        end if;
      when "011" | "100" =>
        if op = ALU_SUB then
          f.overflow := '1';
        end if;
      when others =>
        null;
    end case;

    y     <= std_logic_vector(res(DATA_WIDTH-1 downto 0));
    flags <= f;
  END PROCESS compute;

END ARCHITECTURE rtl;
